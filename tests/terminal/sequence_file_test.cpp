#include "sequence_file.h"

#include <gtest/gtest.h>

#include "catalogue_entries.h"

using namespace zterm;
using testing_support::Entry;

namespace {

Catalogue Sample() {
  return {Entry(0x10, -1, "Версия"),     Entry(0x20, -1, "Настройки"),
          Entry(0x20, 0x01, "Чтение"),   Entry(0x20, 0x02, "Запись", 2),
          Entry(0x20, 0x03, "Номер", 4), Entry(0x30, -1, "Отчёт", 3)};
}

TSequence Parse(const std::string& text) {
  return ParseSequence(text, "checks.toml", Sample(), TextLanguage::English);
}

const TVariableValues kValues{0x12345678, {0x18, 0x03, 0x05, 0x0E, 0x07, 0x09}};

}  // namespace

TEST(SequenceFile, ReadsConnectionDefaultsAndSteps) {
  const TSequence s = Parse(R"(# after every build
[connection]
com = 3
check = "crc16"
address_byte = false
timeout = 700

[run]
address = "07"
on_difference = "go-on"
serial = "0000FFFF"

[[step]]
name = "version"
command = "Версия"
expect = { result = "00", data = "12 34" }

[[step]]
command = "20"
function = "Номер"
params = "${serial}"
expect.result = "ACK"
time_limit = 250
pause = 40
repeat = 3
on_difference = "stop"

[[step]]
raw = "77 ab ${now}"
address = "01"
expect.result = "any status"
)");
  EXPECT_EQ(s.connection.com, 3);
  EXPECT_EQ(s.connection.check, "crc16");
  EXPECT_EQ(s.connection.addressByte, false);
  EXPECT_EQ(s.connection.timeoutMs, 700u);
  EXPECT_FALSE(s.connection.tcp);
  EXPECT_EQ(s.serial, 0xFFFFu);
  ASSERT_EQ(s.steps.size(), 3u);
  EXPECT_EQ(s.ExchangeCount(), 5u);

  const TSequenceStep& version = s.steps[0];
  EXPECT_EQ(version.name, "version");
  EXPECT_EQ(version.line, 13);
  EXPECT_EQ(version.address, 0x07);
  EXPECT_EQ(version.command, 0x10);
  EXPECT_EQ(version.requestText, "10 Версия");
  EXPECT_TRUE(version.data.Empty());
  EXPECT_EQ(version.onDifference, TOnDifference::GoOn);
  ASSERT_EQ(version.checks.size(), 1u);
  EXPECT_TRUE(version.checks[0]->Check({0x12, 0x34}, kValues).empty());

  const TSequenceStep& write = s.steps[1];
  EXPECT_EQ(write.name, "2");
  EXPECT_EQ(write.requestText, "20 Настройки / 03 Номер");
  // The function byte first, then the serial number least significant first.
  EXPECT_EQ(write.data.Fill(kValues), (Bytes{0x03, 0x78, 0x56, 0x34, 0x12}));
  EXPECT_TRUE(write.Uses(TVariable::Serial));
  EXPECT_EQ(write.result.code, 0x55);
  EXPECT_EQ(write.timeLimitMs, 250u);
  EXPECT_EQ(write.pauseMs, 40u);
  EXPECT_EQ(write.repeat, 3u);
  EXPECT_EQ(write.onDifference, TOnDifference::Stop);

  const TSequenceStep& raw = s.steps[2];
  EXPECT_EQ(raw.command, 0x77);
  EXPECT_EQ(raw.address, 0x01);
  EXPECT_EQ(raw.data.Fill(kValues), (Bytes{0xAB, 0x18, 0x03, 0x05, 0x0E, 0x07, 0x09}));
  EXPECT_TRUE(raw.result.Accepts(0x02));
  EXPECT_FALSE(raw.result.Accepts(0x00));
  EXPECT_FALSE(raw.result.Accepts(0xFF));
}

// Every mistake is refused with its line before anything is sent.
TEST(SequenceFile, MistakesAreRefusedWithTheirLine) {
  std::string longRaw = "[[step]]\nraw = \"10";
  for (int i = 0; i < 255; ++i) longRaw += " 00";
  longRaw += "\"\n";
  const struct {
    std::string text;
    int line;
    const char* what;
  } cases[] = {
      {"[[step]]\ncommand = \"10\"\nexpect = { result = \"00\" \n", 3, ""},
      {"[[step]]\ncommand = \"10\"\nrepeat = \"3\"\n", 3, "repeat: a whole number from 1"},
      {"[[step]]\ncommand = \"10\"\nrepeat = 0\n", 3, "repeat: a whole number from 1"},
      {"[[step]]\ncomand = \"10\"\n", 2, "unknown key \"comand\" in [[step]]"},
      {"[[step]]\nname = \"x\"\n", 1, "a step without a request"},
      {"[run]\naddress = \"01\"\n", 1, "no step"},
      {"[[step]]\ncommand = \"Нет такой\"\n", 2, "the catalogue has no command \"Нет такой\""},
      {"[[step]]\ncommand = \"Настройки\"\n", 1, "the command has functions"},
      {"[[step]]\ncommand = \"20\"\nfunction = \"07\"\n", 3, "has no function \"07\""},
      {"[[step]]\ncommand = \"10\"\nfunction = \"01\"\n", 3, "the command has no functions"},
      {"[[step]]\ncommand = \"20\"\nfunction = \"02\"\nparams = \"01\"\n", 4,
       "takes 2 parameter byte(s), params give 1"},
      {"[[step]]\ncommand = \"Отчёт\"\n", 1, "takes 3 parameter byte(s), params give 0"},
      {"[[step]]\ncommand = \"30\"\nparams = \"1 2 g\"\n", 3, "params: not hex"},
      {"[[step]]\ncommand = \"30\"\nparams = \"${serail}\"\n", 3, "unknown variable \"serail\""},
      {"[[step]]\nraw = \"${now}\"\n", 2, "the command byte comes first"},
      {"[[step]]\nraw = \"10\"\ncommand = \"10\"\n", 2, "raw and command do not go together"},
      {"[[step]]\ncommand = 16\n", 2, "command: text in quotes is wanted"},
      {"[[step]]\ncommand = \"10\"\naddress = 1\n", 3, "one byte as hex text"},
      {"[run]\naddress = \"FD\"\n[[step]]\ncommand = \"10\"\n", 2,
       "readers have the addresses 01..FC, not FD"},
      {"[[step]]\ncommand = \"10\"\nexpect.result = \"OK\"\n", 3, "expect.result: a code"},
      {"[[step]]\ncommand = \"10\"\nexpect.mask = \"FF\"\n", 3, "mask means nothing without data"},
      {"[[step]]\ncommand = \"10\"\nexpect = { data = \"12 34\", mask = \"FF\" }\n", 3,
       "as many bytes as data has"},
      {"[[step]]\ncommand = \"10\"\non_difference = \"continue\"\n", 3, "\"stop\" or \"go-on\""},
      {"[connection]\ncom = 1\ntcp = \"10.0.0.2:5001\"\n[[step]]\ncommand = \"10\"\n", 1,
       "only one of com/device, tcp and udp"},
      {"[connection]\ncheck = \"crc32\"\n[[step]]\ncommand = \"10\"\n", 2, "check: none, sum"},
      {"[connection]\ntcp = \"10.0.0.2\"\n[[step]]\ncommand = \"10\"\n", 2, "HOST:PORT"},
      {"[run]\nserial = \"123456789\"\n[[step]]\ncommand = \"10\"\n", 2, "eight hex digits"},
      {longRaw, 2, "at most 254 data bytes"},
      // Deeper than the parser's recursion may go; brackets in strings and
      // comments are text.
      {"# [[[[\n[[step]]\nname = \"[[[\\\"[[\"\ncommand = '''[[[\n[[['''\nx = " +
           std::string(100000, '['),
       6, "nested deeper than 32 levels"},
      // The parser reads out of its buffer on a byte that is not UTF-8 in a
      // literal string: refused before it sees the file.
      {"[[step]]\ncommand = \"10\"\nname = 'x\xFF'\n", 3, "not UTF-8 text (byte FF)"},
      {"# \xD0\n[[step]]\ncommand = \"10\"\n", 1, "not UTF-8 text (byte D0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 200));
    try {
      Parse(c.text);
      ADD_FAILURE() << "taken";
    } catch (const TSequenceFileError& e) {
      EXPECT_EQ(e.File(), "checks.toml");
      EXPECT_EQ(e.Line(), c.line) << e.what();
      EXPECT_NE(e.What().find(c.what), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("checks.toml:" + std::to_string(c.line) + ": ", 0), 0u)
          << e.what();
    }
  }
}

TEST(SequenceFile, MistakesAreToldInRussianForTheTerminal) {
  try {
    ParseSequence("[[step]]\ncommand = \"20\"\nfunction = \"07\"\n", "a.toml", Sample(),
                  TextLanguage::Russian);
    ADD_FAILURE() << "taken";
  } catch (const TSequenceFileError& e) {
    EXPECT_STREQ(
        e.what(),
        "a.toml:3: \"20 Настройки\": нет функции \"07\" (есть: 01 Чтение, 02 Запись, 03 Номер)");
  }
}

TEST(SequenceFile, DataChecksCompareExactlyOrUnderTheMask) {
  const TSequence s = Parse(R"(
[[step]]
command = "10"
expect = { data = "12 ${serial}" }
[[step]]
command = "10"
expect = { data = "12 30", mask = "FF F0" }
)");
  const auto& exact = *s.steps[0].checks[0];
  EXPECT_TRUE(exact.Check({0x12, 0x78, 0x56, 0x34, 0x12}, kValues).empty());
  const auto wrong = exact.Check({0x12, 0x78, 0x56, 0x35, 0x12}, kValues);
  ASSERT_EQ(wrong.size(), 1u);
  EXPECT_EQ(DifferenceText(wrong[0], TextLanguage::English),
            "answer data byte 4: expected 34, got 35");
  const auto shorter = exact.Check({0x12}, kValues);
  ASSERT_EQ(shorter.size(), 1u);
  EXPECT_EQ(DifferenceText(shorter[0], TextLanguage::English),
            "answer data: expected 5 byte(s), got 1");

  const auto& masked = *s.steps[1].checks[0];
  EXPECT_TRUE(masked.Check({0x12, 0x3F}, kValues).empty());
  const auto off = masked.Check({0x12, 0x4F}, kValues);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(DifferenceText(off[0], TextLanguage::English),
            "answer data byte 2: expected 30 (mask F0), got 4F");
}
