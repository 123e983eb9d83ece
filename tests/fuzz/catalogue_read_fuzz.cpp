// The catalogue read over any store file: whatever the machine-wide file
// holds, listing the commands and the functions of each, as the main
// window and the editor do, ends in entries or in one of the catalogue's
// own errors; it never crashes, hangs or hands over an entry it could not
// read.
//
// Input: the bytes of the store file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "command_catalogue.h"
#include "fuzz_check.h"
#include "terminal_error.h"

namespace {

// Two file names taken in turn: the store keeps its verdict on a file
// until the file changes, and a new name is a change it cannot miss.
std::string NextStorePath() {
  static const std::string folder = [] {
    // In memory where there is /dev/shm: a file is written for every input.
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp                       ? tmp
                             : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                               : "/tmp";
    std::string pattern = base + "/catalogue-fuzz-XXXXXX";
    return std::string(::mkdtemp(pattern.data()));
  }();
  static int turn = 0;
  turn ^= 1;
  return folder + (turn ? "/a.reg" : "/b.reg");
}

void CheckEntry(const zterm::TCmd& entry, bool command) {
  // An entry whose key is not there under its code written back stays as
  // it was made (FuncCode 0).
  FuzzCheck(command ? entry.FuncCode == -1 || entry.FuncCode == 0
                    : entry.FuncCode >= 0 && entry.FuncCode <= 255,
            "an entry is the command or function it was listed as");
  const std::string text = entry.DisplayText();
  FuzzCheck(text.size() >= 3 && text[2] == ' ', "a display text starts with its code");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = NextStorePath();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  ::setenv("ZORVAN_MACHINE_STORE", path.c_str(), 1);
  try {
    zterm::EnumCmds([](std::unique_ptr<zterm::TCmd> cmd) {
      FuzzCheck(cmd != nullptr, "an entry is handed over");
      CheckEntry(*cmd, true);
      try {
        zterm::EnumFuncs(cmd->CmdCode,
                         [](std::unique_ptr<zterm::TCmd> func) { CheckEntry(*func, false); });
      } catch (const zterm::TTerminalError&) {
        // a function that cannot be read ends its command's list
      }
    });
  } catch (const zterm::TTerminalError& e) {
    FuzzCheck(*e.what() != '\0', "a catalogue error says what");
  }
  return 0;
}
