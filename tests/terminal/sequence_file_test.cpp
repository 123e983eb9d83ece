/*
 * Checks how ParseSequence turns a TOML text into a TSequence, and how the checks stored in its
 * steps judge an answer. The tests parse small texts against a catalogue built by hand, so command
 * names, parameter lengths and answer layouts come from Sample() or a copy of it. A good file is
 * inspected through its connection settings, its steps and their request bytes; a bad one must
 * throw TSequenceFileError with the right line and message. Variables such as ${serial} stay open
 * in the parsed step and take their bytes when Fill() or Check() is handed kValues. Nothing is
 * sent to a reader here.
 */
#include "sequence_file.h"

#include <gtest/gtest.h>

#include "catalogue_entries.h"

using namespace zterm;
using testing_support::Entry;

namespace {

// The entry is taken by value, so a temporary from Entry() can be given its layout and placed
// straight into Sample()'s list.
TCmd WithAnswer(TCmd entry, const std::string& layout) {
  entry.AnswerFields = layout;
  return entry;
}

// Чтение's answer has a field of every kind a step can expect.
const char kReadingLayout[] =
    "mode: u8{0=выкл, 1=вкл}; flags: bits8{0=готов, 4=тест}; limit: u16be; temperature: i8; "
    "code: bcd[2]; name: ascii[4]; day: date; tag: bytes[2]; pair: repeat[2]{a: u8}; "
    "rows: repeat[*]{id: u8; value: i16le}";

// The entries cover the different ways a request is looked up: 10 stands alone, 20 has the
// functions 01 to 03, 30 takes three parameter bytes, and 50 has a layout that cannot be used. An
// entry with -1 is reached by its command code alone. The error tests quote these names, codes and
// lengths, so a change here changes the texts they expect.
Catalogue Sample() {
  return {WithAnswer(Entry(0x10, -1, "Версия"), "major: u8; minor: u8"),
          Entry(0x20, -1, "Настройки"), WithAnswer(Entry(0x20, 0x01, "Чтение"), kReadingLayout),
          Entry(0x20, 0x02, "Запись", 2), Entry(0x20, 0x03, "Номер", 4),
          Entry(0x30, -1, "Отчёт", 3),
          // Stored by hand: the byte order is missing.
          WithAnswer(Entry(0x50, -1, "Сломанный"), "x: u16")};
}

// Fixes the file name, catalogue and language that the error texts depend on. Tests that need
// another catalogue or Russian texts call ParseSequence themselves.
TSequence Parse(const std::string& text) {
  return ParseSequence(text, "checks.toml", Sample(), TextLanguage::English);
}

// The serial number has four different bytes, so a wrong byte order shows: least significant first
// it is 78 56 34 12. The six bytes after it are what ${now} becomes.
const TVariableValues kValues{0x12345678, {0x18, 0x03, 0x05, 0x0E, 0x07, 0x09}};

}  // namespace

TEST(SequenceFile, ReadsConnectionDefaultsAndSteps) {
  // The first step leaves out what [run] can supply, the second overrides it, and the third gives
  // its request as raw bytes, so defaults and overrides are both seen in one parse.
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
  // Repeats are counted, not steps: 1 for the first, 3 for the second and 1 for the raw one.
  EXPECT_EQ(s.ExchangeCount(), 5u);

  const TSequenceStep& version = s.steps[0];
  EXPECT_EQ(version.name, "version");
  // A step's line is that of its [[step]] header, counted from 1 with the leading comment and the
  // blank lines included.
  EXPECT_EQ(version.line, 13);
  // The step has no address or on_difference of its own, so both come from [run]: 07 here and
  // go-on below.
  EXPECT_EQ(version.address, 0x07);
  EXPECT_EQ(version.command, 0x10);
  EXPECT_EQ(version.requestText, "10 Версия");
  EXPECT_TRUE(version.data.Empty());
  EXPECT_EQ(version.onDifference, TOnDifference::GoOn);
  ASSERT_EQ(version.checks.size(), 1u);
  // Check() returns the differences it found, so an empty list means that the answer matches.
  EXPECT_TRUE(version.checks[0]->Check({0x12, 0x34}, kValues).empty());

  const TSequenceStep& write = s.steps[1];
  // A step without a name is called by its position, counted from 1.
  EXPECT_EQ(write.name, "2");
  EXPECT_EQ(write.requestText, "20 Настройки / 03 Номер");
  // The function byte first, then the serial number least significant first.
  EXPECT_EQ(write.data.Fill(kValues), (Bytes{0x03, 0x78, 0x56, 0x34, 0x12}));
  EXPECT_TRUE(write.Uses(TVariable::Serial));
  // The word ACK in the file stands for the result code 55.
  EXPECT_EQ(write.result.code, 0x55);
  EXPECT_EQ(write.timeLimitMs, 250u);
  EXPECT_EQ(write.pauseMs, 40u);
  EXPECT_EQ(write.repeat, 3u);
  // The step's own on_difference wins over the go-on of [run].
  EXPECT_EQ(write.onDifference, TOnDifference::Stop);

  const TSequenceStep& raw = s.steps[2];
  // The first raw byte becomes the command and is taken out of the data, which therefore starts
  // with AB.
  EXPECT_EQ(raw.command, 0x77);
  EXPECT_EQ(raw.address, 0x01);
  EXPECT_EQ(raw.data.Fill(kValues), (Bytes{0xAB, 0x18, 0x03, 0x05, 0x0E, 0x07, 0x09}));
  // "any status" is narrower than any result: 02 passes, while 00 and FF at the two ends do not.
  EXPECT_TRUE(raw.result.Accepts(0x02));
  EXPECT_FALSE(raw.result.Accepts(0x00));
  EXPECT_FALSE(raw.result.Accepts(0xFF));
}

// Every mistake is refused with its line before anything is sent.
TEST(SequenceFile, MistakesAreRefusedWithTheirLine) {
  const std::string kReading =
      "[[step]]\ncommand = \"Настройки\"\nfunction = \"Чтение\"\n[step.expect.fields]\n";
  // Builds a request one byte too long: 10 is the command and the 255 zeros after it are data,
  // against a limit of 254.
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
      {"[connection]\n\ntcp = \"127.0.0.1:99999\"\n[[step]]\ncommand = \"10\"\n", 3,
       "tcp: \"HOST:PORT\" with a port number 1..65535"},
      {"[connection]\nudp = \"10.0.0.2:0\"\n[[step]]\ncommand = \"10\"\n", 2,
       "port number 1..65535"},
      {"[connection]\nudp = \"10.0.0.2:50x1\"\n[[step]]\ncommand = \"10\"\n", 2, "port number"},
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
      // Typed fields, against the answer's layout of the step's entry.
      {kReading + "limit = 5\npatch = 2\n", 6,
       "the answer's layout has no field \"patch\" (it has: mode, flags, limit, temperature, "
       "code, name, day, tag, pair, rows)"},
      {kReading + "\"rows[0].idx\" = 1\n", 5, "has no field \"rows[0].idx\" (it has: id, value)"},
      {kReading + "rows = 1\n", 5,
       "field \"rows\" (repeat[*]{id: u8; value: i16le}): { count = N }, its number of "
       "records, or a field of a record in quotes such as \"rows[0].id\", is wanted"},
      {kReading + "rows.id = 1\n", 5, "or a field of a record in quotes such as \"rows[0].id\""},
      {kReading + "rows = { count = -1 }\n", 5, "{ count = N }, its number of records"},
      {kReading + "\"rows[0]\" = 1\n", 5, "not a field's path: \"rows[0]\""},
      {kReading + "\"pair[2].a\" = 1\n", 5, "\"pair[2]\": there are only 2 records"},
      {kReading + "\"mode[0].x\" = 1\n", 5, "\"mode\" is no repeat"},
      {kReading + "\"rows[x].id\" = 1\n", 5, "not a field's path: \"rows[x].id\""},
      {kReading + "limit = \"5\"\n", 5,
       "field \"limit\" (u16be): a whole number without quotes, or a range"},
      {kReading + "limit = 65536\n", 5, "field \"limit\" (u16be): 65536 is outside 0..65535"},
      {kReading + "temperature = { min = -129 }\n", 5, "-129 is outside -128..127"},
      {kReading + "temperature = { min = 10, max = -10 }\n", 5, "min is greater than max"},
      {kReading + "temperature = { least = 1 }\n", 5, "unknown key \"least\""},
      {kReading + "temperature = {}\n", 5, "a range needs min, max or both"},
      {kReading + "code = 10000\n", 5, "10000 is outside 0..9999"},
      {kReading + "mode = \"да\"\n", 5, "has no name \"да\" (it has: выкл, вкл)"},
      {kReading + "mode = true\n", 5, "one of its names in quotes (выкл, вкл), a whole number"},
      {kReading + "flags = \"готов\"\n", 5, "{ set = [...], clear = [...] }"},
      {kReading + "flags = { set = [\"занят\"] }\n", 5, "set: there is no bit \"занят\""},
      {kReading + "flags = { clear = [8] }\n", 5, "clear: there is no bit 8 (there are 0..7"},
      {kReading + "flags = { set = [\"готов\"], clear = [0] }\n", 5,
       "the bit готов is in both set and clear"},
      {kReading + "name = 5\n", 5, "field \"name\" (ascii[4]): text in quotes is wanted"},
      {kReading + "day = \"5 March\"\n", 5, "a value in quotes such as \"2024-03-05\""},
      {kReading + "tag = \"01\"\n", 5, "the field holds 2 byte(s), the file gives 1"},
      {kReading + "tag = \"xy\"\n", 5, "hex bytes in quotes"},
      {kReading, 4, "expect.fields: no field is given"},
      {"[[step]]\ncommand = \"10\"\nexpect.fields = 5\n", 3, "expect.fields: a table is wanted"},
      {"[[step]]\ncommand = \"10\"\nexpect.result = \"ACK\"\nexpect.fields.major = 1\n", 4,
       "fields are read from an answer with data (result 00), but the result expected is 55"},
      {"[[step]]\ncommand = \"20\"\nfunction = \"02\"\nparams = \"00 00\"\n"
       "expect.fields.mode = 1\n",
       5, "\"02 Запись\": the catalogue has no layout of its answer (AnswerFields)"},
      {"[[step]]\nraw = \"10\"\nexpect.fields.major = 1\n", 3,
       "the request is not from the catalogue (raw, or a code it has not)"},
      {"[[step]]\ncommand = \"Сломанный\"\nexpect.fields.x = 1\n", 3,
       "expect.fields: \"50 Сломанный\": "},
  };
  // The cases share no state, as each text is parsed afresh against a new Sample().
  for (const auto& c : cases) {
    // The trace is cut to 200 bytes because one case carries 100000 brackets, which would flood
    // the output of a failure.
    SCOPED_TRACE(c.text.substr(0, 200));
    try {
      Parse(c.text);
      // Reached only if the parser accepted the text. ADD_FAILURE does not leave the test, so the
      // remaining cases still run.
      ADD_FAILURE() << "taken";
    } catch (const TSequenceFileError& e) {
      EXPECT_EQ(e.File(), "checks.toml");
      EXPECT_EQ(e.Line(), c.line) << e.what();
      EXPECT_NE(e.What().find(c.what), std::string::npos) << e.what();
      // rfind with position 0 can match only at the start, so this asks that what() begins with
      // the file and line, as in "checks.toml:3: ".
      EXPECT_EQ(std::string(e.what()).rfind("checks.toml:" + std::to_string(c.line) + ": ", 0), 0u)
          << e.what();
    }
  }
}

// A name two entries share could send the wrong one (a write where a
// read was meant): refused with both codes; each is still reached by code.
TEST(SequenceFile, ANameTwoEntriesShareIsRefusedWithTheirCodes) {
  // Adds a second command and a second function under names already in use, since both lookups
  // must notice a shared name.
  Catalogue twice = Sample();
  twice.push_back(Entry(0x11, -1, "Версия"));
  twice.push_back(Entry(0x20, 0x04, "Чтение"));
  const struct {
    std::string text;
    int line;
    std::string what;
  } cases[] = {
      {"[[step]]\ncommand = \"Версия\"\n", 2,
       "\"Версия\" names more than one entry of the catalogue: 10 Версия, 11 Версия; give its "
       "code"},
      {"[[step]]\ncommand = \"20\"\n\nfunction = \"Чтение\"\n", 4,
       "\"Чтение\" names more than one entry of the catalogue: 01 Чтение, 04 Чтение"},
  };
  for (const auto& c : cases) {
    try {
      ParseSequence(c.text, "a.toml", twice, TextLanguage::English);
      ADD_FAILURE() << "taken: " << c.text;
    } catch (const TSequenceFileError& e) {
      EXPECT_EQ(e.Line(), c.line) << e.what();
      EXPECT_NE(e.What().find(c.what), std::string::npos) << e.what();
    }
  }
  // The same catalogue is used again: a code is unique where the name is not, so 11 finds its
  // entry although its name is shared.
  const TSequence byCode =
      ParseSequence("[[step]]\ncommand = \"11\"\n", "a.toml", twice, TextLanguage::English);
  EXPECT_EQ(byCode.steps[0].command, 0x11);
}

TEST(SequenceFile, MistakesAreToldInRussianForTheTerminal) {
  try {
    // Function 07 does not exist under command 20, so the message lists the functions that do. The
    // whole text is compared, prefix included, because the translation is what is under test.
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
  // Both steps ask for the same command and differ in their expectation: the first needs five
  // exact bytes, one fixed and four from the serial number, the second looks only at the bits its
  // mask has set.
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
  // With kValues the expected data is 12 78 56 34 12. The byte at index 3 is changed from 34 to
  // 35, and the text counts from 1, so it names byte 4.
  const auto wrong = exact.Check({0x12, 0x78, 0x56, 0x35, 0x12}, kValues);
  ASSERT_EQ(wrong.size(), 1u);
  EXPECT_EQ(DifferenceText(wrong[0], TextLanguage::English),
            "answer data byte 4: expected 34, got 35");
  // A wrong length gives one difference about the length, not one for each missing byte.
  const auto shorter = exact.Check({0x12}, kValues);
  ASSERT_EQ(shorter.size(), 1u);
  EXPECT_EQ(DifferenceText(shorter[0], TextLanguage::English),
            "answer data: expected 5 byte(s), got 1");

  // The mask F0 drops the low half of the second byte: 3F gives 30, which matches the expected 30.
  const auto& masked = *s.steps[1].checks[0];
  EXPECT_TRUE(masked.Check({0x12, 0x3F}, kValues).empty());
  // 4F under F0 gives 40, not 30. The text shows the byte as it was received, 4F, and adds the
  // mask to the expected value.
  const auto off = masked.Check({0x12, 0x4F}, kValues);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(DifferenceText(off[0], TextLanguage::English),
            "answer data byte 2: expected 30 (mask F0), got 4F");
}

// Each typed field read from the answer by the entry's layout and compared
// with what the file expects of it; the answer's bytes in the layout's
// order.
TEST(SequenceFile, FieldChecksReadTheAnswerByItsLayout) {
  // Covers each kind of field in the layout. A path with an index has to be quoted, as brackets
  // are not allowed in a bare TOML key. A bit can be given by name, by number or, where it has no
  // name, as bit1.
  const TSequence s = Parse(R"(
[[step]]
command = "Настройки"
function = "Чтение"
[step.expect.fields]
mode = "вкл"
flags = { set = ["готов", 4], clear = ["bit1"] }
limit = { min = 1000, max = 9000 }
temperature = { min = -10 }
code = 1234
name = "AB"
day = "2024-03-05"
tag = "ca fe"
"pair[1].a" = 8
"rows[1].id" = 2
"rows[1].value" = { max = 0 }
rows = { count = 2 }
)");
  const auto& check = *s.steps[0].checks.at(0);
  // Byte by byte in the layout's order: mode 01; flags 11, which is bits 0 and 4; limit 2233, or
  // 8755; temperature F6, or -10; code 12 34; name AB padded with zeros; day 18 03 05; tag CA FE;
  // pair 07 and 08. Two rows of three bytes follow: id 1 with 03E8, or 1000, and id 2 with FC18,
  // or -1000. Several tests below change bytes by their index, so the order and length must stay.
  const Bytes answer{0x01, 0x11, 0x22, 0x33, 0xF6, 0x12, 0x34, 'A',  'B',  0x00, 0x00, 0x18,
                     0x03, 0x05, 0xCA, 0xFE, 0x07, 0x08, 0x01, 0xE8, 0x03, 0x02, 0x18, 0xFC};
  EXPECT_TRUE(check.Check(answer, kValues).empty());

  // Turns the differences into texts that can be compared as one list, and on the way asks that
  // each is of the field kind and not a result or time difference.
  const auto textsOf = [&](const Bytes& data, TextLanguage language = TextLanguage::English) {
    std::vector<std::string> texts;
    for (const TDifference& d : check.Check(data, kValues)) {
      EXPECT_EQ(d.kind, TDifference::Kind::Field);
      texts.push_back(DifferenceText(d, language));
    }
    return texts;
  };
  // Works on a copy so that the later variants start from the matching answer again. One field is
  // changed at a time, and those left alone, such as code and day, must not appear in the list.
  Bytes other = answer;
  other[0] = 0x00;                   // mode выкл
  other[1] = 0x13;                   // bit 1 set as well
  // The limit is big-endian, so 00 10 is 16, below the minimum of 1000.
  other[2] = 0x00, other[3] = 0x10;  // limit 16
  other[4] = 0xF5;                   // -11
  other[8] = 'C';
  other[14] = 0xCB;
  other[17] = 0x09;
  // The value is little-endian: 18 00 is 24, where 18 FC was -1000, so clearing the high byte also
  // turns the sign.
  other[23] = 0x00;  // rows[1].value 24
  EXPECT_EQ(textsOf(other),
            (std::vector<std::string>{
                "field mode: expected вкл, got выкл (0)",
                "field flags: expected +готов +тест -bit1, got готов+bit1+тест (0x13)",
                "field limit: expected 1000..9000, got 16",
                "field temperature: expected >= -10, got -11",
                "field name: expected \"AB\", got \"AC\"",
                "field tag: expected CA FE, got CB FE",
                "field pair[1].a: expected 8, got 9",
                "field rows[1].value: expected <= 0, got 24",
            }));
  // Three more bytes make a third row. The two fields expected of rows[1] still match, so the
  // count is the only difference.
  Bytes third = answer;
  third.insert(third.end(), {0x03, 0x00, 0x00});
  EXPECT_EQ(textsOf(third),
            (std::vector<std::string>{"field rows: expected count = 2, got count = 3"}));

  // Too short for the layout: what is cut off is not in the answer, and
  // nothing past the data is read.
  const Bytes cut(answer.begin(), answer.begin() + 20);
  // The rows start at byte 18, so 20 bytes leave two of the three bytes of rows[0]. That broken
  // record still counts as one, while rows[1] is absent altogether.
  EXPECT_EQ(textsOf(cut), (std::vector<std::string>{
                              "field rows[1].id: expected 2, but the answer has no such field "
                              "(20 data byte(s))",
                              "field rows[1].value: expected <= 0, but the answer has no such "
                              "field (20 data byte(s))",
                              "field rows: expected count = 2, got count = 1",
                          }));
  // Three bytes hold mode, flags and half of limit. A field cut in the middle counts as missing,
  // so 10 of the 12 expected fields differ.
  EXPECT_EQ(textsOf(Bytes(answer.begin(), answer.begin() + 3)).size(), 10u);
  const auto none = textsOf({}, TextLanguage::Russian);
  // An empty answer gives one difference for each of the 12 expectations. The size is asserted
  // first because the next line reads none[0].
  ASSERT_EQ(none.size(), 12u);
  EXPECT_EQ(none[0], "поле mode: ожидалось вкл, а в ответе его нет (байт данных: 0)");
  // Bytes that are no value of their type never match, and say why.
  Bytes bad = answer;
  // The digit A is not decimal, so the code cannot be read as BCD; the month set to 13 hex, which
  // is 19, spoils the date in the same way.
  bad[5] = 0x1A;
  bad[12] = 0x13;
  EXPECT_EQ(textsOf(bad),
            (std::vector<std::string>{
                "field code: expected 1234, got 1A 34 (не BCD: 1A 34)",
                "field day: expected \"2024-03-05\", got 18 13 05 (не дата: 18 13 05)",
            }));
}

TEST(SequenceFile, FieldsGoWithTheDataCheckAndByNumberToo) {
  // The first step has both a data check and field checks. The second picks its function by code
  // and gives the mode and flags as plain numbers instead of names.
  const TSequence s = Parse(R"(
[[step]]
command = "Версия"
expect = { data = "12 34", fields = { major = 0x12, minor = { min = 0x30, max = 0x3F } } }
[[step]]
command = "20"
function = "01"
expect.result = "any"
expect.fields.mode = 1
expect.fields.flags = 0x11
)");
  // The data bytes make one check and all the fields together a second one, which is at index 1.
  ASSERT_EQ(s.steps[0].checks.size(), 2u);
  EXPECT_TRUE(s.steps[0].checks[1]->Check({0x12, 0x34}, kValues).empty());
  // Only the field check is asked here. The minor value 40 hex is 64, just above the range, while
  // the major value still matches.
  const auto differs = s.steps[0].checks[1]->Check({0x12, 0x40}, kValues);
  ASSERT_EQ(differs.size(), 1u);
  EXPECT_EQ(differs[0].field, "minor");
  // Numbers are shown in decimal even where the file wrote them in hex: 0x30 to 0x3F becomes
  // 48..63.
  EXPECT_EQ(differs[0].expected, "48..63");
  EXPECT_EQ(differs[0].got, "64");
  const auto& byNumber = *s.steps[1].checks.at(0);
  // Only the fields expected count: the rest of the layout may be cut off.
  EXPECT_TRUE(byNumber.Check({0x01, 0x11}, kValues).empty());
  // Mode 00 is not 1, and flags 01 lacks bit 4 of the expected 11 hex, so both fields differ.
  const auto modeAndFlags = byNumber.Check({0x00, 0x01}, kValues);
  ASSERT_EQ(modeAndFlags.size(), 2u);
  // The expected side keeps the number given in the file, while the received side adds the name
  // the layout has for the value.
  EXPECT_EQ(DifferenceText(modeAndFlags[0], TextLanguage::Russian),
            "поле mode: ожидалось 1, получено выкл (0)");
  EXPECT_EQ(DifferenceText(modeAndFlags[1], TextLanguage::English),
            "field flags: expected 17, got готов (0x01)");
}
