// The command-line tool with catalogue entries that have layouts: the
// answer's fields in text and JSON, parameters given by name, the offline
// decoder, against the simulator on a pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "simulator.h"
#include "store_fixture.h"
#include "tool_process.h"
#include "zorvan_tool_fixture.h"

using nlohmann::json;
using testing_support::ProcessResult;
using testing_support::Simulator;

namespace {

constexpr int kPort = 6;

// The keys nest: 20\01 and 20\02 are functions of command 20, and the tests give both as words
// after the command. ParamLen counts the bytes that ParamFields must fill: in 20\02, u8, i16le,
// time-bcd and bits8 take 1 + 2 + 3 + 1 = 7. TheCatalogueListShowsTheLayouts takes entry 10 as the
// first of the list, so a new entry must not come before it.
const char kCatalogue[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\10]\r\n"
    "\"Name\"=\"Версия\"\r\n\"ParamLen\"=dword:00000000\r\n"
    "\"AnswerFields\"=\"major: u8; minor: u8; rest: bytes[*]\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\20]\r\n"
    "\"Name\"=\"Настройки\"\r\n\"ParamLen\"=dword:00000000\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\20\\01]\r\n"
    "\"Name\"=\"Чтение\"\r\n\"ParamLen\"=dword:00000000\r\n"
    "\"AnswerFields\"=\"mode: u8{0=выкл, 1=вкл}; flags: bits8{0=готов, 4=тест}; limit: "
    "u16be\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\20\\02]\r\n"
    "\"Name\"=\"Запись\"\r\n\"ParamLen\"=dword:00000007\r\n"
    "\"ParamFields\"=\"mode: u8{0=выкл, 1=вкл}; limit: i16le; when: time-bcd; level: "
    "bits8{7=старший}\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\30]\r\n"
    "\"Name\"=\"Отчёт\"\r\n\"ParamLen\"=dword:00000001\r\n"
    "\"AnswerFields\"=\"n: u8; rows: repeat[n]{id: u8; v: i16be}\"\r\n\r\n"
    // Changed by a terminal that knows no layouts: ParamLen 2, the layout 1.
    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\50]\r\n"
    "\"Name\"=\"Старый\"\r\n\"ParamLen\"=dword:00000002\r\n"
    "\"ParamFields\"=\"a: u8\"\r\n\"AnswerFields\"=\"a: u8\"\r\n\r\n";

// The expected values of the tests are worked out from these bytes, so both change together. For
// 20 01, the byte 11 sets bits 0 and 4 of flags, and 22 33 read as u16be is 0x2233, 8755.
const char kScenario[] =
    "10 data 01 02 FF\n"
    "20 01 data 01 11 22 33\n"
    "20 02 status ACK\n"
    // Two rows promised, one and a half given.
    "30 data 02 0A FF FE 0B 00\n"
    "50 data 07\n";

class ZorvanFields : public testing_support::ZorvanToolTest {
 protected:
  // Passes on the port and both texts only; a test that exchanges data calls Reader() itself.
  ZorvanFields() : ZorvanToolTest(kPort, kCatalogue, kScenario) {}
};

TEST_F(ZorvanFields, IoPrintsALinePerFieldAndTheFieldsInJson) {
  // Held in a variable because the simulator has to live until the last exchange of the test.
  const auto reader = Reader();
  // The command and function go by their catalogue names here and by their codes in the JSON run
  // below; both must reach the same entry.
  const ProcessResult text = Zorvan({"io", "01", "Настройки", "Чтение"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("data      01 11 22 33\n"
                          "field     mode = вкл (1)\n"
                          "field     flags = готов+тест (0x11)\n"
                          "field     limit = 8755\n"),
            std::string::npos)
      << text.out;

  const json j = JsonOf(Zorvan({"--json", "io", "01", "20", "01"}));
  // Here json compares values, not text, so the order of the keys doesn't matter. flags gives the
  // raw number, 0x11 = 17, beside the names of the bits that are set.
  EXPECT_EQ(j["fields"], json::parse(R"({"mode": {"value": 1, "name": "вкл"},
                                         "flags": {"value": 17, "set": ["готов", "тест"]},
                                         "limit": 8755})"));
  EXPECT_FALSE(j.contains("fields_error"));

  // The rest of the data by [*], a table cut short, and a layout that
  // disagrees with ParamLen: the exchange is made and said, its fields not.
  const json version = JsonOf(Zorvan({"--json", "io", "01", "10"}));
  EXPECT_EQ(version["fields"], json::parse(R"({"major": 1, "minor": 2, "rest": "FF"})"));
  const json table = JsonOf(Zorvan({"--json", "io", "01", "30", "00"}));
  // The first row reads 0A as 10 and FF FE as -2. The second has its id, 0B, but only the byte 00
  // at offset 5 for a two-byte v, so v is left out and fields_error names it, while everything
  // read before it stays.
  EXPECT_EQ(table["fields"], json::parse(R"({"n": 2, "rows": [{"id": 10, "v": -2}, {"id": 11}]})"));
  EXPECT_EQ(table["fields_error"],
            "поле «rows[1].v» (i16be, с байта 5) выходит за данные: нужно байт 2, осталось 1");
  // Two parameter bytes satisfy ParamLen, so the exchange succeeds with status 0; the layout
  // covers only one, and the complaint goes to the error output, leaving the JSON without fields.
  const ProcessResult old = Zorvan({"--json", "io", "01", "50", "00", "00"});
  EXPECT_EQ(old.status, 0);
  EXPECT_FALSE(JsonOf(old).contains("fields"));
  EXPECT_NE(old.err.find("the answer is not read by its layout: \"50 Старый\": Разметка "
                         "параметров занимает 1 байт, а длина параметров — 2."),
            std::string::npos)
      << old.err;
}

TEST_F(ZorvanFields, ParametersGoByNameWithTheirTypesChecked) {
  const auto reader = Reader();
  // The names are given out of order on purpose: the bytes must follow the layout, not the command
  // line.
  const json sent = JsonOf(Zorvan({"--json", "io", "01", "Настройки", "Запись", "level=старший",
                                   "mode=вкл", "limit=-2", "when=23:59:07"}));
  // 02 is the function, 01 the mode, FE FF is -2 with its low byte first, 23 59 07 is the time
  // with two decimal digits to a byte, and 80 is bit 7, старший.
  EXPECT_EQ(sent["data_sent"], "02 01 FE FF 23 59 07 80");
  EXPECT_EQ(sent["result"], 0x55);

  // Each case breaks one rule: a field missing, a field unknown, a name outside the list, a number
  // out of the range of i16, an hour past 23, and names mixed with plain hex.
  const struct {
    std::vector<std::string> words;
    std::string error;
  } mistakes[] = {
      {{"mode=вкл", "limit=1", "when=00:00:00"}, "не задано поле «level»"},
      {{"mode=вкл", "limit=1", "when=00:00:00", "level=0", "x=1"}, "в разметке нет поля «x»"},
      {{"mode=да", "limit=1", "when=00:00:00", "level=0"},
       "поле «mode» (u8{0=выкл, 1=вкл}): «да» — не число и не одно из: выкл, вкл"},
      {{"mode=1", "limit=40000", "when=00:00:00", "level=0"}, "40000 вне -32768..32767"},
      {{"mode=1", "limit=1", "when=24:00:00", "level=0"}, "нужно чч:мм:сс"},
      {{"mode=1", "01", "02"}, "\"01\": give every parameter as NAME=VALUE, or all of them as hex"},
  };
  for (const auto& m : mistakes) {
    std::vector<std::string> args{"io", "01", "20", "02"};
    args.insert(args.end(), m.words.begin(), m.words.end());
    const ProcessResult r = Zorvan(args);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.err.find(m.error), std::string::npos) << r.err;
  }
  // Entry 10 has only AnswerFields, so there is nothing to look the name a up in.
  const ProcessResult noLayout = Zorvan({"io", "01", "10", "a=1"});
  EXPECT_EQ(noLayout.status, 2);
  EXPECT_NE(noLayout.err.find("\"10 Версия\" has no layout of its parameters: give them as hex"),
            std::string::npos)
      << noLayout.err;
}

TEST_F(ZorvanFields, DecodeReadsDataWithoutAnExchange) {
  // No Reader() is started in this test. The data is four separate words here and one quoted word
  // with --params below; both forms are accepted. The whole output is compared, so an extra line
  // would fail.
  const ProcessResult text = Zorvan({"decode", "Настройки", "Чтение", "00", "10", "00", "05"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out,
            "field     mode = выкл (0)\nfield     flags = тест (0x10)\nfield     limit = 5\n");

  const json params =
      JsonOf(Zorvan({"--json", "decode", "--params", "20", "02", "00 34 12 10 05 59 00"}));
  // The data starts at mode, without the function byte that data_sent shows. 34 12 read as i16le
  // is 0x1234, 4660, and a bits8 of 0 gives an empty set, not a missing field.
  EXPECT_EQ(params["fields"], json::parse(R"({"mode": {"value": 0, "name": "выкл"}, "limit": 4660,
                                              "when": "10:05:59", "level": {"value": 0, "set": []}})"));
  EXPECT_EQ(params["command"], "20");
  EXPECT_EQ(params["function"], "02");

  // --layout takes the layout from the command line in place of a catalogue entry. Data too short
  // for it ends with status 6, while a layout that is itself wrong, as in the next case, ends with
  // 2.
  const ProcessResult cut =
      Zorvan({"--json", "decode", "--layout", "n: u16be; t: cp1251[*]", "00"});
  EXPECT_EQ(cut.status, 6);
  EXPECT_EQ(JsonOf(cut)["fields_error"],
            "поле «n» (u16be, с байта 0) выходит за данные: нужно байт 2, осталось 1");
  const ProcessResult bad = Zorvan({"decode", "--layout", "n: u16", "00"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("укажите порядок байтов"), std::string::npos) << bad.err;
  // 20 02 has a layout for its parameters only, and without --params decode looks for that of the
  // answer.
  const ProcessResult none = Zorvan({"decode", "20", "02", "00"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("\"02 Запись\" has no layout of its answer"), std::string::npos);
}

TEST_F(ZorvanFields, ScanAndRepeatShowTheAnswersFields) {
  const auto reader = Reader();
  const ProcessResult scan = Zorvan({"scan", "--to", "02", "--timeout", "50", "10"});
  // scan joins the fields on one line with semicolons, whereas repeat prints a line for each, as
  // io does.
  EXPECT_NE(scan.out.find("         major = 1; minor = 2; rest = FF\n"), std::string::npos)
      << scan.out;
  // The first 20 is the count; the words after it are 01, then command 20 and its function 01.
  const ProcessResult repeat = Zorvan({"repeat", "--count", "20", "01", "20", "01"});
  EXPECT_EQ(repeat.status, 0) << repeat.err;
  EXPECT_NE(repeat.out.find("last data 01 11 22 33\nfield     mode = вкл (1)\n"), std::string::npos)
      << repeat.out;
  const json soak = JsonOf(Zorvan({"--json", "repeat", "--count", "3", "01", "10"}));
  EXPECT_EQ(soak["last_data"]["fields"]["minor"], 2);
}

TEST_F(ZorvanFields, TheCatalogueListShowsTheLayouts) {
  const json list = JsonOf(Zorvan({"--json", "catalogue", "list"}));
  ASSERT_TRUE(list.is_array());
  EXPECT_EQ(list[0]["answer_fields"], "major: u8; minor: u8; rest: bytes[*]");
  // An entry without ParamFields still has the key, with an empty string.
  EXPECT_EQ(list[0]["param_fields"], "");
  const ProcessResult text = Zorvan({"catalogue", "list"});
  EXPECT_NE(
      text.out.find("   02 Запись  [7 parameter byte(s)]\n         parameters: mode: u8{0=выкл, "
                    "1=вкл}; limit: i16le; when: time-bcd; level: bits8{7=старший}\n"),
      std::string::npos)
      << text.out;
}

}  // namespace
