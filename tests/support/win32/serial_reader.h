#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "sandbox_stores.h"

namespace testing_support {

// A simulated reader on a serial line, answering as scenario says. A
// Windows program cannot start the Linux simulator and stop it again, so
// the test program's CTest fixture runs it for the whole program
// (tests/win32/readers.sh serial): on a pseudo-terminal that Wine opens as
// a COM port. ZORVAN_WINE_SERIAL_READER names the port and the file of the
// scenario it answers by ("com=41 scenario=Z:\..."); a test that wants
// other answers fails here, before it exchanges anything.
class SerialReader {
 public:
  SerialReader(const TerminalSandbox&, const std::string& scenario) {
    const char* given = std::getenv("ZORVAN_WINE_SERIAL_READER");
    const std::string setting = given ? given : "";
    const std::size_t com = setting.find("com=");
    const std::size_t file = setting.find(" scenario=");
    if (com != 0 || file == std::string::npos) {
      throw std::runtime_error("no reader: ZORVAN_WINE_SERIAL_READER is \"" + setting + "\"");
    }
    com_ = std::atoi(setting.c_str() + 4);
    const std::string path = setting.substr(file + 10);
    std::ifstream in(path, std::ios::binary);
    const std::string answers((std::istreambuf_iterator<char>(in)), {});
    if (answers != scenario) {
      throw std::runtime_error("the reader on COM" + std::to_string(com_) + " answers as " + path +
                               " says:\n" + answers + "not as the test wants:\n" + scenario);
    }
  }

  int Com() const { return com_; }

 private:
  int com_ = 0;
};

}  // namespace testing_support
