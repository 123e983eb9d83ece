// The log file's Windows side: shared for reading only, and only a file
// on a disk.
#include <gtest/gtest.h>
#include <windows.h>

#include "hex.h"
#include "log_fixture.h"

using namespace ostrel;
using testing_support::Hex;
using testing_support::LogFileTest;
using testing_support::ReadFile;

TEST_F(LogFileTest, OthersMayReadAHeldLogButNotWriteIt) {
  const std::string path = dir.File("held.log");
  const TLogParams p = Named(lfRequests, path);
  ASSERT_TRUE(log.Enable(p));
  ExchangeLog other;
  EXPECT_FALSE(other.Enable(p)) << "a second writer got the log";
  const HANDLE reader =
      ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "a reader is let in";
  if (reader != INVALID_HANDLE_VALUE) ::CloseHandle(reader);
  log.WriteEntry(p, LogDirection::Request, Hex("FD FE"), {});
  log.Disable();
  EXPECT_EQ(ReadFile(path), "FD FE \r\n");
  EXPECT_TRUE(other.Enable(p)) << "free again once closed";
}

TEST_F(LogFileTest, DeviceNamesAreNoLog) {
  EXPECT_FALSE(log.Enable(Named(lfRequests, "NUL")));
  EXPECT_FALSE(log.IsOn());
}
