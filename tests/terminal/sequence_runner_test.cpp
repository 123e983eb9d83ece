/*
 * Drives a TSequenceRunner through parsed sequences with a scripted reader in place of a real
 * line. A test loops on RunNext() until Done(), and each call makes one exchange through the
 * callback and returns one judged TStepResult. Summary() is read after the run for the counts, the
 * place it stopped and the next serial number. The scripted reader also records the requests and
 * timeouts, so the tests can check what was sent as well as how it was judged.
 */
#include "sequence_runner.h"

#include <gtest/gtest.h>

#include <deque>

#include "catalogue_entries.h"
#include "sequence_file.h"

using namespace zterm;
using testing_support::Entry;

namespace {

// A reader in memory: answers in the order given, and keeps what it was sent.
struct ScriptedReader {
  explicit ScriptedReader(std::deque<TRunExchange> a) : answers(std::move(a)) {}
  std::deque<TRunExchange> answers;
  std::vector<std::pair<std::uint8_t, TRequest>> sent;
  std::vector<std::optional<std::uint32_t>> timeouts;

  // The callback keeps a pointer to this reader, so the reader must outlive each call to it.
  // Requests and timeouts are recorded at the same index, one pair for each exchange.
  TSequenceRunner::Exchange Exchange() {
    return [this](std::uint8_t address, const TRequest& request,
                  std::optional<std::uint32_t> timeout) {
      sent.emplace_back(address, request);
      timeouts.push_back(timeout);
      // The script must hold an answer for each exchange the run makes, as front() needs a deque
      // that is not empty. Answers left over are simply not used, which the runs that stop early
      // rely on.
      TRunExchange e = answers.front();
      answers.pop_front();
      return e;
    };
  }
};

// Result 00 is the one that carries data; ms is the exchange's duration, which the time limit is
// held against.
TRunExchange Data(Bytes data, double ms = 2) { return {0x00, std::move(data), {}, {}, ms}; }
TRunExchange Code(std::uint8_t code) { return {code, {}, {}, {}, 2}; }

// Command 30 takes four parameter bytes here, exactly what ${serial} fills in kThreeSteps.
TSequence Parse(const std::string& text) {
  return ParseSequence(text, "run.toml", {Entry(0x10, -1, "Версия"), Entry(0x30, -1, "Отчёт", 4)},
                       TextLanguage::English);
}

// Returns one result for each exchange made, so a repeated step gives several and a run that ends
// early gives fewer.
std::vector<TStepResult> RunAll(TSequenceRunner& runner, ScriptedReader& reader) {
  std::vector<TStepResult> results;
  while (!runner.Done()) results.push_back(runner.RunNext(reader.Exchange()));
  return results;
}

// Three steps but four exchanges, 1 + 2 + 1, and the tests below count in exchanges. The first and
// last steps name no result and so expect 00.
const char kThreeSteps[] = R"(
[[step]]
command = "10"
expect.data = "12 34"
[[step]]
name = "report"
command = "30"
params = "${serial}"
repeat = 2
pause = 25
expect.result = "ACK"
[[step]]
command = "10"
)";

}  // namespace

TEST(SequenceRunner, AllPassWithTheSerialSteppingAfterEachSend) {
  const TSequence s = Parse(kThreeSteps);
  // Starting at FF makes the first step of the serial number carry into the second byte: FF 00 00
  // 00 is followed by 00 01 00 00.
  TSequenceRunner runner(s, 0x000000FF);
  ScriptedReader reader({Data({0x12, 0x34}), Code(0x55), Code(0x55), Data({})});
  std::vector<std::uint32_t> pauses;
  std::vector<TStepResult> results;
  while (!runner.Done()) {
    results.push_back(runner.RunNext(reader.Exchange()));
    // Asked after each exchange, as the pause depends on the one just made.
    pauses.push_back(runner.PauseBeforeNext());
  }
  ASSERT_EQ(results.size(), 4u);
  for (const auto& r : results) EXPECT_TRUE(r.Passed()) << r.definition->name;
  EXPECT_EQ(reader.sent[1].second.data, (Bytes{0xFF, 0x00, 0x00, 0x00}));
  EXPECT_EQ(reader.sent[2].second.data, (Bytes{0x00, 0x01, 0x00, 0x00}));
  // Repeats are counted from 1, and this is the second exchange of the report step.
  EXPECT_EQ(results[2].repeat, 2u);
  EXPECT_EQ(results[2].definition->name, "report");
  // The step's pause follows each of its exchanges; nothing waits after the last.
  EXPECT_EQ(pauses, (std::vector<std::uint32_t>{0, 25, 25, 0}));
  const TRunSummary summary = runner.Summary(1.5);
  EXPECT_EQ(summary.planned, 4u);
  EXPECT_EQ(summary.passed, 4u);
  EXPECT_TRUE(summary.AllPassed());
  // Past the two numbers sent, where the next run goes on.
  EXPECT_EQ(summary.nextSerial, 0x00000101u);
}

TEST(SequenceRunner, ADifferenceStopsTheRunOrGoesOnAsTheStepSays) {
  // In the first case stoppedAt is the step index 0, which is not the same as no value: the run
  // stopped at the first step.
  const struct {
    const char* onDifference;
    std::size_t exchanges;
    std::uint64_t notRun;
    std::optional<std::size_t> stoppedAt;
  } cases[] = {{"stop", 1, 3, 0}, {"go-on", 4, 0, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.onDifference);
    // The setting is put into [run], from where the steps that have none of their own take it.
    const TSequence s =
        Parse(std::string("[run]\non_difference = \"") + c.onDifference + "\"\n" + kThreeSteps);
    TSequenceRunner runner(s, 0);
    // The second byte is 35 instead of 34, so only the first exchange differs. The script is long
    // enough for the go-on case; the stop case uses just its first answer.
    ScriptedReader reader({Data({0x12, 0x35}), Code(0x55), Code(0x55), Data({})});
    const auto results = RunAll(runner, reader);
    ASSERT_EQ(results.size(), c.exchanges);
    EXPECT_FALSE(results[0].Passed());
    const TRunSummary summary = runner.Summary(0);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.notRun, c.notRun);
    EXPECT_EQ(summary.stoppedAtStep, c.stoppedAt);
    EXPECT_FALSE(summary.AllPassed());
    // Ending on a difference is not an interruption, which is kept for a call to Stop().
    EXPECT_FALSE(summary.interrupted);
  }
}

// A result of the line or connection ends the run where it came, even
// where the step goes on after a difference; a reader's silence, a wrong
// checksum, a status are the reader's and go on. A step that expects the
// result is no failure.
TEST(SequenceRunner, ALineThatCannotBeUsedEndsTheRun) {
  const struct {
    std::uint8_t code;
    bool connection;
  } cases[] = {{0xF0, true}, {0xFA, true},  {0xFB, true},  {0xFC, true},  {0xFD, true},
               {0xFE, true}, {0xFF, false}, {0xF8, false}, {0xF7, false}, {0x55, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    // With go-on an ordinary difference cannot end the run, so a run that ends after one exchange
    // was ended by the code itself.
    const TSequence s = Parse(std::string("[run]\non_difference = \"go-on\"\n") + kThreeSteps);
    TSequenceRunner runner(s, 0);
    ScriptedReader reader({Code(c.code), Code(0x55), Code(0x55), Data({})});
    const auto results = RunAll(runner, reader);
    const TRunSummary summary = runner.Summary(0);
    EXPECT_EQ(results[0].connectionFailed, c.connection);
    EXPECT_EQ(results.size(), c.connection ? 1u : 4u);
    EXPECT_EQ(summary.connectionFailure, c.connection ? std::optional(c.code) : std::nullopt);
    EXPECT_EQ(summary.stoppedAtStep, c.connection ? std::optional<std::size_t>(0) : std::nullopt);
    // The first exchange was made and counts as run, so three of the four planned are left.
    EXPECT_EQ(summary.notRun, c.connection ? 3u : 0u);
  }
  // The same kind of code, FE, is a pass when the step asks for it, and then no connection failure
  // is recorded.
  const TSequence expected = Parse("[[step]]\ncommand = \"10\"\nexpect.result = \"FE\"\n");
  TSequenceRunner runner(expected, 0);
  ScriptedReader reader({Code(0xFE)});
  EXPECT_TRUE(RunAll(runner, reader)[0].Passed());
  EXPECT_EQ(runner.Summary(0).connectionFailure, std::nullopt);
}

TEST(SequenceRunner, ResultsDataAndTimeAreJudged) {
  const TSequence s = Parse(R"(
[run]
on_difference = "go-on"
[[step]]
command = "10"
expect = { data = "12 34" }
[[step]]
command = "10"
expect.result = "any status"
[[step]]
command = "10"
timeout = 300
time_limit = 100
)");
  TSequenceRunner runner(s, 0);
  // One fault for each step: a status where 00 with data is expected, FF where any status is
  // allowed, and an answer after 140.4 ms against a limit of 100. The text rounds the time to 140.
  ScriptedReader reader({Code(0x03), Code(0xFF), Data({}, 140.4)});
  const auto results = RunAll(runner, reader);
  ASSERT_EQ(results.size(), 3u);
  ASSERT_EQ(results[0].differences.size(), 1u);
  // A wrong result says so alone: there is no data to compare.
  EXPECT_EQ(DifferenceText(results[0].differences[0], TextLanguage::English),
            "result: expected 00, got 03");
  ASSERT_EQ(results[1].differences.size(), 1u);
  EXPECT_EQ(DifferenceText(results[1].differences[0], TextLanguage::Russian),
            "результат: ожидался любой статус, получен FF");
  ASSERT_EQ(results[2].differences.size(), 1u);
  EXPECT_EQ(DifferenceText(results[2].differences[0], TextLanguage::English),
            "time: 140 ms, longer than the limit of 100 ms");
  // The step's timeout is the answer's wait; its time limit, the verdict's.
  EXPECT_EQ(reader.timeouts, (std::vector<std::optional<std::uint32_t>>{{}, {}, 300u}));
}

TEST(SequenceRunner, StopEndsTheRunAsInterrupted) {
  const TSequence s = Parse(kThreeSteps);
  TSequenceRunner runner(s, 0);
  // One answer is enough, because Stop() is called after the first exchange and nothing is asked
  // after it.
  ScriptedReader reader({Data({0x12, 0x34})});
  runner.RunNext(reader.Exchange());
  runner.Stop();
  EXPECT_TRUE(runner.Done());
  EXPECT_EQ(runner.PauseBeforeNext(), 0u);
  const TRunSummary summary = runner.Summary(0);
  EXPECT_TRUE(summary.interrupted);
  EXPECT_EQ(summary.passed, 1u);
  // The three exchanges that were planned but never made are counted as not run, not as failed.
  EXPECT_EQ(summary.notRun, 3u);
  EXPECT_FALSE(summary.AllPassed());
}

TEST(SequenceRunner, TheDateIsTakenAtEachSend) {
  const TSequence s = Parse("[[step]]\nraw = \"77 ${now}\"\nrepeat = 2\nexpect.result = \"any\"\n");
  std::uint8_t second = 0;
  // The third argument replaces the clock. It returns a higher last byte at each call, so the
  // bytes sent show when and how often it was asked.
  TSequenceRunner runner(s, 0, [&] { return Bytes{26, 12, 21, 9, 30, ++second}; });
  ScriptedReader reader({Code(0x55), Code(0x55)});
  RunAll(runner, reader);
  // The values 1 and 2 mean one call for each send; a date taken once for the whole step would
  // repeat the same bytes.
  EXPECT_EQ(reader.sent[0].second.data, (Bytes{26, 12, 21, 9, 30, 1}));
  EXPECT_EQ(reader.sent[1].second.data, (Bytes{26, 12, 21, 9, 30, 2}));
}
