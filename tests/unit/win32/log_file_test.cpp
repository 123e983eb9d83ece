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
  // Windows checks sharing for each open of the file, so a second log in the same process is
  // enough to meet the refusal.
  ExchangeLog other;
  EXPECT_FALSE(other.Enable(p)) << "a second writer got the log";
  // The reader has to allow FILE_SHARE_WRITE because the log already holds the file for writing;
  // without it the open would fail whatever the log itself shares.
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

// A file, or the null device; no other device and no pipe, whose writes
// could wait for a reader.
TEST_F(LogFileTest, OnlyFilesAndTheNullDeviceAreLogs) {
  // The process id keeps test runs side by side from meeting on one pipe name.
  const std::string pipe = "\\\\.\\pipe\\zorvan-log-" + std::to_string(::GetCurrentProcessId());
  // The pipe has a server end that takes client writes, so opening it could succeed and the
  // refusal below has to come from the log.
  const HANDLE server =
      ::CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  struct Case {
    std::string path;
    bool opens;
  };
  // com2.log is refused despite its folder and extension, for the device name before the dot.
  for (const Case& c :
       {Case{dir.File("plain.log"), true}, Case{"NUL", true}, Case{"COM1", false},
        Case{dir.File("com2.log"), false}, Case{"\\\\.\\COM3", false}, Case{pipe, false}}) {
    const TLogParams p = Named(lfRequests, c.path);
    EXPECT_EQ(log.Enable(p), c.opens) << c.path;
    if (log.IsOn()) log.WriteEntry(p, LogDirection::Request, Hex("FD FE"), {});
    log.Disable();
  }
  ::CloseHandle(server);
  EXPECT_EQ(ReadFile(dir.File("plain.log")), "FD FE \r\n");
}
