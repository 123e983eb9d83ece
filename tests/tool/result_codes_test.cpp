// The result codes are declared once, in the C header; everything that
// names them or acts on them must know every one of them: zorvan's names
// and exit statuses, its help's table, and the terminal's result texts.
// The header is read as text, so that a code added there and nowhere else
// fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "exit_status.h"
#include "result_texts.h"

namespace {

struct DeclaredCode {
  std::string name;  // without the Z_ prefix: OK, NACK2, ERR_TIMEOUT
  int value;
};

// The members of the header's enum of Z_IO's result codes.
std::vector<DeclaredCode> DeclaredCodes() {
  std::ifstream in(OSTREL232_HEADER);
  std::stringstream text;
  text << in.rdbuf();
  const std::string header = text.str();
  const std::size_t start = header.find("Result codes of Z_IO");
  const std::size_t end = header.find("};", start);
  const std::string block = header.substr(start, end - start);
  std::vector<DeclaredCode> codes;
  const std::regex member(R"(\bZ_([A-Z0-9_]+)\s*=\s*(0x[0-9A-Fa-f]+))");
  for (std::sregex_iterator it(block.begin(), block.end(), member), last; it != last; ++it) {
    codes.push_back({(*it)[1], std::stoi((*it)[2], nullptr, 16)});
  }
  return codes;
}

std::string Hex(int value) {
  const char* digits = "0123456789ABCDEF";
  return {digits[value >> 4], digits[value & 15]};
}

}  // namespace

TEST(ResultCodes, EveryDeclaredCodeIsNamedTextedAndHasItsExitStatus) {
  const std::vector<DeclaredCode> codes = DeclaredCodes();
  ASSERT_GE(codes.size(), 17u) << "the header's enum was not found in " << OSTREL232_HEADER;
  const std::string help = zorvan::kExitStatusHelp;
  for (const DeclaredCode& c : codes) {
    SCOPED_TRACE(c.name);
    const auto code = static_cast<std::uint8_t>(c.value);
    EXPECT_EQ(zorvan::ResultName(code), c.name);
    // The terminal has always shown these three as an unknown code, and its
    // users know them so; every other code has a text of its own.
    const bool shownAsUnknown = code == 0xF0 || code == 0xF7 || code == 0xFB;
    EXPECT_EQ(zterm::HasResultText(code), !shownAsUnknown);
    EXPECT_NE(zterm::ResultText(code, zterm::TextLanguage::English),
              zterm::ResultText(code, zterm::TextLanguage::Russian));
    const zorvan::ExitStatus status = zorvan::StatusOfResult(code);
    if (c.name == "OK") {
      EXPECT_EQ(status, zorvan::kExitOk);
    } else if (c.name.rfind("ERR_", 0) == 0) {
      // A failure of the library has its own kind of exit, and the help's
      // line of that status lists its code.
      EXPECT_NE(status, zorvan::kExitReaderStatus);
      const std::string line = help.substr(help.find("\n  " + std::to_string(status) + " "));
      EXPECT_NE(line.substr(0, line.find("\n  ", 1)).find(Hex(c.value)), std::string::npos)
          << "the help's exit status " << status << " does not list " << Hex(c.value);
    } else {
      EXPECT_EQ(status, zorvan::kExitReaderStatus) << "a status answer of the reader";
    }
  }
}
