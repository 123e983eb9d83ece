#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "posix/store_file.h"

using namespace zterm;

namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// A file may hold more than the system said when it was opened: one that
// grew, or one of /proc, whose size is given as 0. Its room is then grown
// as it is read, keeping what was read before.
TEST(StoreFileRead, AFileLongerThanItsSizeIsReadWhole) {
  for (const char* path : {"/proc/self/cmdline", "/proc/self/mountinfo", "/proc/version"}) {
    const StoreFileRead read = ReadStoreFile(path);
    ASSERT_EQ(read.status, StoreFileRead::Status::Read) << path << ": " << read.why;
    EXPECT_EQ(read.st.st_size, 0) << path;
    EXPECT_EQ(std::string(read.text.View()), FileText(path)) << path;
  }
}

TEST(StoreFileRead, GrowingRoomKeepsItsBytes) {
  StoreText text;
  std::string expected;
  text.Reserve(1);
  for (std::size_t size = 0; size < 100000; ++size) {
    if (size == text.Capacity()) text.Reserve(size * 2);
    text.Data()[size] = static_cast<char>('a' + size % 26);
    expected += static_cast<char>('a' + size % 26);
    text.SetSize(size + 1);
  }
  EXPECT_EQ(std::string(text.View()), expected);
}
