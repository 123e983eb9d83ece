// Threads of one program calling the library at once take turns: every
// exchange ends as one alone would, and the line's exclusive flag is never
// left behind. Run by the tsan preset too.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "shared_line.h"

using namespace ostrel;
using testing_support::IsExclusive;
using testing_support::SharedLine;

namespace fs = std::filesystem;

class ThreadsAtOnce : public SharedLine, public testing::WithParamInterface<int> {};

TEST_P(ThreadsAtOnce, ExchangeAndSetWithoutHarm) {
  auto reader = StartReader({"--quiet"}, testing_support::kScenario);
  device = fs::canonical(dir.File("ports/com7"));
  UsePort(kPort, 9600, 1000);
  std::atomic<int> unexpected{0};
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < GetParam(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // Some threads set the port anew between exchanges, as a program
        // that reads its settings afresh for every request does.
        if ((t + i) % 3 == 0) UsePort(kPort, 9600, 1000);
        const testing_support::Outcome got = Io(0x10);
        if (got.code == Z_OK && got.data == Bytes{0x12, 0x34})
          ++answered;
        else if (got.code != Z_ERR_PORT_BUSY || got.overrun)
          ++unexpected;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(unexpected, 0) << "a result other than 0 or 251, or a wrong answer";
  EXPECT_GT(answered, 0);
  EXPECT_FALSE(IsExclusive(device)) << "the line was left exclusive";
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadsAtOnce, testing::Values(2, 8));
