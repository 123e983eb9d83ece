/*
 * Tests the field layouts that name the bytes of a command's parameters and answers: parsing their
 * text, decoding data, encoding values back and storing layouts in the registry and in catalogue
 * files. The parameterized suites run tables of cases through ParseLayout, DecodeFields,
 * EncodeFields and CheckParamLayout, comparing results or a part of the thrown message. The
 * StoreTest cases share one registry through SystemRegistry, so within each of them the order of
 * saves, direct writes and reads matters. OldReading looks at that registry the way a reader
 * without layouts would, which shows whether the added values disturb it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "catalogue_entries.h"
#include "catalogue_file.h"
#include "command_catalogue.h"
#include "field_codec.h"
#include "field_layout.h"
#include "reg_helpers.h"
#include "registry.h"
#include "store_fixture.h"
#include "thrown_by.h"

using namespace zterm;
using testing_support::Entry;
using testing_support::StoreTest;
using testing_support::ThrownBy;

namespace {

// One case of the table that field_cases_check.py checks against Python's
// own encodings of the same values.
struct FieldCase {
  std::string name, layout, error, rest;
  Bytes data;
  struct Expected {
    std::string path, text, problem;
  };
  std::vector<Expected> fields;
};

// Runs while gtest registers the parameterized tests, before any test body. A table that is
// missing or malformed makes the JSON parser throw here, so it cannot pass unnoticed as an empty
// suite.
std::vector<FieldCase> TableCases() {
  std::ifstream file(FIELD_CASES_PATH);
  const auto table = nlohmann::json::parse(file);
  std::vector<FieldCase> cases;
  for (const auto& c : table.at("cases")) {
    // Filled by position, so the order must follow the members of FieldCase. "error" and "rest"
    // may be left out of the table and then count as empty, meaning a decoding that ends without
    // an error and with no bytes left over.
    FieldCase fc{c.at("name"),
                 c.at("layout"),
                 c.value("error", ""),
                 c.value("rest", ""),
                 HexToStr(c.at("data").get<std::string>()),
                 {}};
    for (const auto& f : c.at("fields")) {
      // A field row is an array: path at 0, text at 1 and, only when the row has more than three
      // elements, the problem at 3. Element 2 is not read here.
      fc.fields.push_back({f.at(0), f.at(1), f.size() > 3 ? f.at(3).get<std::string>() : ""});
    }
    cases.push_back(fc);
  }
  return cases;
}

// gtest finds this by argument lookup and shows the case's name in its messages instead of a dump
// of the struct.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class FieldTable : public testing::TestWithParam<FieldCase> {};

// Takes each table row through the whole circle: layout text to layout and back, bytes to field
// texts, and those texts to bytes again.
TEST_P(FieldTable, DecodesAsPackedAndEncodesBack) {
  const FieldCase& c = GetParam();
  const FieldLayout layout = ParseLayout(c.layout);
  // Compares layouts, not texts, so LayoutText is free to differ from the table in blanks or
  // spelling as long as it parses to the same thing.
  EXPECT_EQ(ParseLayout(LayoutText(layout)), layout) << LayoutText(layout);
  // The editor's table holds the same layout.
  EXPECT_EQ(ParseLayout(RowsText(LayoutRows(layout))), layout);

  const DecodedFields decoded = DecodeFields(layout, c.data);
  const auto lines = FieldLines(decoded);
  // Has to stop the test on a mismatch, because the loop below indexes c.fields by the position in
  // lines.
  ASSERT_EQ(lines.size(), c.fields.size()) << FieldsSummary(decoded);
  FieldValues values;
  // Stays true only while no field reports a problem and no text holds a backslash followed by x.
  // One field that fails this rules out the way back for the whole row.
  bool sound = true;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].path, c.fields[i].path);
    EXPECT_EQ(lines[i].field->text, c.fields[i].text) << lines[i].path;
    EXPECT_EQ(lines[i].field->problem, c.fields[i].problem) << lines[i].path;
    values.emplace_back(lines[i].path, lines[i].field->text);
    sound = sound && lines[i].field->problem.empty() &&
            lines[i].field->text.find("\\x") == std::string::npos;
  }
  EXPECT_EQ(decoded.error, c.error);
  EXPECT_EQ(StrToHex(decoded.rest), c.rest);
  // Rows with a decoding error or an unsound text end here, since their texts are not expected to
  // rebuild the data.
  if (!decoded.Complete() || !sound) return;
  // What a person reads is what the encoder takes: the texts give the
  // same bytes again.
  Bytes described(c.data.begin(), c.data.end() - static_cast<std::ptrdiff_t>(decoded.rest.size()));
  EXPECT_EQ(StrToHex(EncodeFields(layout, values)), StrToHex(described));
}

INSTANTIATE_TEST_SUITE_P(EveryType, FieldTable, testing::ValuesIn(TableCases()),
                         [](const testing::TestParamInfo<FieldCase>& param) {
                           // gtest allows only letters, digits and underscores in these names and
                           // wants them unique, so the index is used and the case's own name
                           // appears through PrintTo.
                           return "case" + std::to_string(param.index);
                         });

// The data splits into 01 for mode, 81 for flags, 00 05 for rows[0].id and 01 00 for rows[1].id.
// 0x81 has bits 7 and 0 set, hence both names, and 0x0100 read big-endian is 256.
TEST(FieldLayout, NumbersAndNamesOfTheDecodedFields) {
  const auto decoded =
      DecodeFields(ParseLayout("mode: u8{1=вкл}; flags: bits8{0=ready, 7=busy}; rows: "
                               "repeat[2]{id: u16be}"),
                   HexToStr("01 81 00 05 01 00"));
  const DecodedField* mode = FindField(decoded, "mode");
  // Both the pointer and the optional number are dereferenced next, so either one missing must end
  // the test.
  ASSERT_TRUE(mode && mode->number);
  EXPECT_EQ(*mode->number, 1);
  EXPECT_EQ(mode->label, "вкл");
  const DecodedField* flags = FindField(decoded, "flags");
  ASSERT_TRUE(flags);
  EXPECT_EQ(flags->setBits, (std::vector<std::string>{"ready", "busy"}));
  const DecodedField* id = FindField(decoded, "rows[1].id");
  ASSERT_TRUE(id && id->number);
  EXPECT_EQ(*id->number, 256);
  // Offsets count from the start of the data, not of the record: 1 byte of mode, 1 of flags and 2
  // of the first record give 4.
  EXPECT_EQ(id->offset, 4u);
  const DecodedField* rows = FindField(decoded, "rows");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->records.size(), 2u);
  // Two records have indexes 0 and 1. An index past the end is answered with a null pointer, just
  // like an unknown name.
  EXPECT_EQ(FindField(decoded, "rows[2].id"), nullptr);
  EXPECT_EQ(FindField(decoded, "nothing"), nullptr);
}

struct ParseCase {
  const char* text;
  const char* error;  // a part of the message; empty: the text is sound
};

class LayoutTexts : public testing::TestWithParam<ParseCase> {};

TEST_P(LayoutTexts, AreReadOrRefusedSayingWhy) {
  const std::string error = ThrownBy([&] { ParseLayout(GetParam().text); });
  // An empty string is found in any text, so the search below would accept every message. Sound
  // texts therefore need an exact comparison with "", which is what ThrownBy gives when nothing is
  // thrown.
  if (*GetParam().error == '\0') {
    EXPECT_EQ(error, "");
  } else {
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  }
}

// Many rows sit on both sides of a limit: bit 8 is refused in bits8 while bit 15 is taken in
// bits16le, and four nested repeats pass while five do not. A repeat's count must name a field
// that stands before it; an undeclared name, a later field and a signed i8 are all refused, while
// u16be is accepted. Empty parts between semicolons are skipped, so "  ;  " is a sound layout
// without fields.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutTexts,
    testing::Values(
        ParseCase{"", ""}, ParseCase{"  ;  ", ""}, ParseCase{" a : u8 ;b:u16le; ", ""},
        ParseCase{"серийный_номер: u32le", ""},
        ParseCase{"a: u16", "поле «a»: у типа в 2 байта укажите порядок байтов"},
        ParseCase{"a: u64le", "поле «a»: неизвестный тип «u64le»"},
        ParseCase{"a: u8le", "неизвестный тип «u8le»"},
        ParseCase{"a u8", "«a u8»: нужно «имя: тип»"}, ParseCase{": u8", "нет имени поля"},
        ParseCase{"1a: u8", "имя поля «1a»"}, ParseCase{"a.b: u8", "имя поля «a.b»"},
        ParseCase{"a: u8; a: i8", "поле «a»: имя уже есть"},
        ParseCase{"a: ascii", "у типа ascii нужна длина"},
        ParseCase{"a: u8[2]", "у типа u8 нет длины"},
        ParseCase{"a: bytes[0]", "длина 0 вне 1..255"},
        ParseCase{"a: bytes[256]", "длина 256 вне 1..255"},
        ParseCase{"a: bcd[9]", "длина 9 вне 1..8"},
        ParseCase{"a: bcd[*]", "у bcd длина — число байтов"},
        ParseCase{"a: bytes[x]", "длина «x» — число или «*»"},
        ParseCase{"a: bytes[*]; b: u8",
                  "поле «a»: длина «*» (до конца данных) — только у последнего"},
        ParseCase{"a: u8{0=x, 0=y}", "0 назван дважды"},
        ParseCase{"a: u8{0=x, 1=x}", "имя «x» дано дважды"},
        ParseCase{"a: u8{256=x}", "значение 256 («x») вне типа u8"},
        ParseCase{"a: i8{-129=x}", "вне типа i8"}, ParseCase{"a: u8{x}", "нужно «значение=имя»"},
        ParseCase{"a: bits8{8=x}", "бит 8 вне поля (0..7)"}, ParseCase{"a: bits16le{15=x}", ""},
        ParseCase{"a: ascii[4]{0=x}", "у типа ascii нет имён"},
        ParseCase{"a: u8{0=x", "скобка не закрыта"},
        ParseCase{"a: u8}", "лишняя закрывающая скобка"},
        ParseCase{"a: u8 x", "неизвестный тип «u8 x»"},
        ParseCase{"r: repeat[2]", "нужны поля записи"},
        ParseCase{"r: repeat[2]{}", "нет полей записи"},
        ParseCase{"r: repeat[2]{t: ascii[*]}", "длина «*» внутри записи repeat"},
        ParseCase{"r: repeat[n]{v: u8}", "число повторов «n»"},
        ParseCase{"n: i8; r: repeat[n]{v: u8}", "число повторов «n»"},
        ParseCase{"r: repeat[n]{v: u8}; n: u8", "число повторов «n»"},
        ParseCase{"n: u16be; r: repeat[n]{v: u8}", ""},
        ParseCase{"r: repeat[2]{x: u16; y: u8}", "поле «r»: поле «x»: у типа в 2 байта"},
        ParseCase{"r: repeat[2]{s: repeat[2]{t: repeat[2]{u: repeat[2]{v: u8}}}}", ""},
        ParseCase{"r: repeat[2]{s: repeat[2]{t: repeat[2]{u: repeat[2]{w: repeat[2]{v: u8}}}}}",
                  "не глубже 4 уровней"},
        ParseCase{"d: datetime-bcd; t: time", ""}, ParseCase{"d: date-bin", "неизвестный тип"}));

struct ParamCase {
  const char* text;
  std::int32_t paramLen;
  const char* error;
};

class ParamLayouts : public testing::TestWithParam<ParamCase> {};

// Parsing happens inside the lambda too, so a layout that fails to parse would also show up as an
// unexpected message.
TEST_P(ParamLayouts, MustTakeExactlyParamLen) {
  const std::string error =
      ThrownBy([&] { CheckParamLayout(ParseLayout(GetParam().text), GetParam().paramLen); });
  if (*GetParam().error == '\0') {
    EXPECT_EQ(error, "");
  } else {
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  }
}

// u8 and u32be take 1 + 4 = 5 bytes, so 4 and 6 are both refused. In the longer row datetime takes
// 6, three u16le take 6 and the text 4, which makes 16. An empty layout describes nothing and fits
// any length, whereas "*" or a counted repeat has no fixed size and is refused whatever the length
// is.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParamLayouts,
    testing::Values(ParamCase{"", 5, ""}, ParamCase{"a: u8; b: u32be", 5, ""},
                    ParamCase{"a: u8; b: u32be", 4, "занимает 5 байт, а длина параметров — 4"},
                    ParamCase{"a: u8; b: u32be", 6, "занимает 5 байт, а длина параметров — 6"},
                    ParamCase{"when: datetime; r: repeat[3]{v: u16le}; s: cp1251[4]", 16, ""},
                    ParamCase{"s: ascii[*]", 4, "длина должна быть числом"},
                    ParamCase{"n: u8; r: repeat[n]{v: u8}", 3, "длина должна быть числом"}));

struct EncodeCase {
  const char* layout;
  FieldValues values;
  const char* error;
};

class EncodeErrors : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeErrors, NameTheFieldAndWhy) {
  const std::string error =
      ThrownBy([&] { EncodeFields(ParseLayout(GetParam().layout), GetParam().values); });
  // Every row expects a non-empty message, so an encoding that succeeds leaves error empty, the
  // search finds nothing and the test fails.
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

// The numbers lie just outside their types: 0x1000000 is 16777216, one more than three bytes can
// hold, and bcd[2] has room for 4 digits, so 12345 is too long. Text length is counted in encoded
// bytes: a euro sign is one byte in Windows-1251, so four of them overflow a field of 3. The last
// row shows that a fixed repeat needs every record, with the missing one named by its index.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeErrors,
    testing::Values(
        EncodeCase{"a: u8", {}, "не задано поле «a»"},
        EncodeCase{"a: u8", {{"a", "1"}, {"b", "2"}}, "в разметке нет поля «b»"},
        EncodeCase{"a: u8", {{"a", "1"}, {"a", "2"}}, "поле «a» задано дважды"},
        EncodeCase{"a: u8", {{"a", "256"}}, "поле «a» (u8): 256 вне 0..255"},
        EncodeCase{"a: i16be", {{"a", "-32769"}}, "-32769 вне -32768..32767"},
        EncodeCase{"a: u24le", {{"a", "0x1000000"}}, "16777216 вне 0..16777215"},
        EncodeCase{"a: u8", {{"a", "x1"}}, "«x1» — не число"},
        EncodeCase{"a: u8{0=выкл}", {{"a", "вкл"}}, "«вкл» — не число и не одно из: выкл"},
        EncodeCase{"a: bits8{0=ready}", {{"a", "ready+busy"}}, "нет бита «busy»"},
        EncodeCase{"a: bits8", {{"a", "bit8"}}, "нет бита «bit8»"},
        EncodeCase{"a: bits8", {{"a", "0x100"}}, "256 не помещается"},
        EncodeCase{"a: bcd[2]", {{"a", "12345"}}, "нужно до 4 десятичных цифр"},
        EncodeCase{"a: bcd[2]", {{"a", "1a"}}, "нужно до 4 десятичных цифр"},
        EncodeCase{"a: ascii[3]", {{"a", "ABCD"}}, "текст в 4 байт длиннее поля"},
        EncodeCase{"a: ascii[3]", {{"a", "Я"}}, "в тексте ASCII только знаки"},
        EncodeCase{"a: cp1251[3]", {{"a", "€€€€"}}, "длиннее поля"},
        EncodeCase{"a: cp1251[3]", {{"a", "日"}}, "знаки, которых нет в Windows-1251"},
        EncodeCase{"a: datetime", {{"a", "2024-13-01 00:00:00"}}, "нужно ГГГГ-ММ-ДД чч:мм:сс"},
        EncodeCase{"a: datetime", {{"a", "1999-01-01 00:00:00"}}, "годы 2000..2099"},
        EncodeCase{"a: date", {{"a", "2024-01-01 x"}}, "нужно ГГГГ-ММ-ДД"},
        EncodeCase{"a: time-bcd", {{"a", "24:00:00"}}, "нужно чч:мм:сс"},
        EncodeCase{"a: bytes[2]", {{"a", "01"}}, "нужно байт 2, дано 1"},
        EncodeCase{"a: bytes[2]", {{"a", "0G 01"}}, "«0G 01» — не hex"},
        EncodeCase{"r: repeat[2]{v: u8}", {{"r[0].v", "1"}}, "не задано поле «r[1].v»"}));

// In the first result вкл gives 01, bits 0 and 9 give 0x0201 written big-endian as 02 01, and n
// gives 02. The two records follow little-endian: 0x0102 as 02 01 and 3 as 03 00.
TEST(FieldLayout, EncodesByNameNumberAndCountedRepeats) {
  const FieldLayout layout =
      ParseLayout("m: u8{0=выкл, 1=вкл}; f: bits16be{0=a, 9=b}; n: u8; r: repeat[n]{v: u16le}");
  EXPECT_EQ(StrToHex(EncodeFields(
                layout,
                {{"m", "вкл"}, {"f", "a, b"}, {"n", "2"}, {"r[0].v", "0x0102"}, {"r[1].v", "3"}})),
            "01 02 01 02 02 01 03 00");
  // Blanks around a number are ignored, an empty text for a bit field sets no bits, and a count of
  // 0 asks for no records at all.
  EXPECT_EQ(StrToHex(EncodeFields(layout, {{"m", " 0x00 "}, {"f", ""}, {"n", "0"}})),
            "00 00 00 00");
  // An open repeat takes its number of records from the indexes given, and the index decides the
  // place in the output, not the order of the values.
  EXPECT_EQ(StrToHex(EncodeFields(ParseLayout("r: repeat[*]{v: u8}"),
                                  {{"r[2].v", "3"}, {"r[0].v", "1"}, {"r[1].v", "2"}})),
            "01 02 03");
}

// What the terminal of old reads of the catalogue: each command key and
// the keys below it, their Name (a string), Desc (bytes) and ParamLen (a
// number), and nothing else.
struct OldEntry {
  std::string path, name;
  Bytes desc;
  std::int32_t paramLen;
  // Compares all four members, so two readings are equal only if paths, names, descriptions and
  // lengths agree in the same order.
  bool operator==(const OldEntry&) const = default;
};

std::vector<OldEntry> OldReading() {
  Registry& reg = SystemRegistry();
  std::vector<OldEntry> entries;
  // The lambda calls itself, so it needs a variable with a spelled-out type; auto could not be
  // used inside its own initializer. depth 0 visits the command keys and depth 1 the function keys
  // below them, where the walk stops.
  const std::function<void(const std::string&, int)> visit = [&](const std::string& path,
                                                                 int depth) {
    const auto subkeys = reg.Subkeys(RootKey::LocalMachine, path);
    for (const std::string& sub : subkeys.value()) {
      const std::string key = path + "\\" + sub;
      const RegRead name = reg.Read(RootKey::LocalMachine, key, "Name");
      const RegRead desc = reg.Read(RootKey::LocalMachine, key, "Desc");
      const RegRead paramLen = reg.Read(RootKey::LocalMachine, key, "ParamLen");
      // The type is checked as well as the data, because a reader that expects a string, bytes and
      // a number would stumble over the same content stored as another type.
      EXPECT_EQ(name.type, kRegSz);
      EXPECT_EQ(desc.type, kRegBinary);
      EXPECT_EQ(paramLen.type, kRegDword);
      entries.push_back({key, std::string(name.data.begin(), name.data.end()), desc.data,
                         DwordOf(paramLen.data)});
      if (depth == 0) visit(key, 1);
    }
  };
  visit(kCatalogueRoot, 0);
  return entries;
}

// Takes the entry by value, so the caller's entry keeps its empty layouts and can still serve as
// the plain version.
TCmd WithLayouts(TCmd entry, const std::string& params, const std::string& answer) {
  entry.ParamFields = params;
  entry.AnswerFields = answer;
  return entry;
}

TEST_F(StoreTest, LayoutsAreStoredBesideTheValuesAnOldReadingKnows) {
  // A function number of -1 stands for the command itself. The entries are saved out of order on
  // purpose of the later check, where the catalogue comes back as 0x10, 0x20 and then the function
  // of 0x20.
  const std::vector<TCmd> plain = {Entry(0x20, -1, "Настройки", 0, "Чтение\r\nи запись"),
                                   Entry(0x20, 0x01, "Запись", 5), Entry(0x10, -1, "Версия")};
  for (const TCmd& e : plain) e.Save();
  const auto before = OldReading();

  // The parameter layout has to agree with the entry's ParamLen of 5: one byte of mode and four of
  // serial.
  const TCmd write = WithLayouts(plain[1], "mode: u8{0=выкл, 1=вкл}; serial: u32le",
                                 "state: bits8{0=ready}; name: cp1251[*]");
  const TCmd version = WithLayouts(plain[2], "", "major: u8; minor: u8; built: date-bcd");
  write.Save();
  version.Save();
  // The old reading sees the same entries, the same three values each,
  // and no key more.
  EXPECT_EQ(OldReading(), before);
  EXPECT_EQ(StoredCatalogue(), (Catalogue{version, plain[0], write}));

  // Its Save writes those three alone; the layouts stay.
  TCmd renamed = plain[1];
  renamed.Name = "Запись настроек";
  // Writes straight to the registry instead of calling Save, which would also deal with the layout
  // values and so could not imitate a writer that does not know them.
  ASSERT_TRUE(SystemRegistry()
                  .Write(RootKey::LocalMachine, renamed.KeyPath(),
                         {StringValue("Name", renamed.Name), RegValue{"Desc", kRegBinary, {}},
                          DwordValue("ParamLen", 5)})
                  .Ok());
  TCmd loaded;
  loaded.LoadFunc(0x20, 0x01);
  EXPECT_EQ(loaded.Name, "Запись настроек");
  EXPECT_EQ(loaded.ParamFields, write.ParamFields);
  EXPECT_EQ(loaded.AnswerFields, write.AnswerFields);

  // A layout taken away is no longer stored; removing a command takes its
  // functions' layouts with it.
  version.Save();
  TCmd cleared = version;
  cleared.AnswerFields.clear();
  cleared.Save();
  // NoValue tells a value that is gone from one stored as an empty string.
  EXPECT_EQ(SystemRegistry().Read(RootKey::LocalMachine, version.KeyPath(), "AnswerFields").status,
            RegRead::Status::NoValue);
  // plain[0] is command 0x20 itself, and the key of write lies below it, so removing the command
  // must remove that key too.
  plain[0].Remove();
  EXPECT_FALSE(SystemRegistry().KeyExists(RootKey::LocalMachine, write.KeyPath()));
}

TEST_F(StoreTest, AStoredLayoutThatDisagreesIsToldOnUseAndTheCatalogueStillReads) {
  // Written by a terminal that changed ParamLen without knowing layouts.
  WriteMachineStore(
      "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\30]\r\n"
      "\"Name\"=\"Счёт\"\r\n\"Desc\"=hex:\r\n\"ParamLen\"=dword:00000003\r\n"
      "\"ParamFields\"=\"n: u16le\"\r\n\"AnswerFields\"=\"n: u16le; rows: repeat[n]{v: u8}\"\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\31]\r\n"
      "\"Name\"=\"Второй\"\r\n\"ParamLen\"=dword:00000000\r\n");
  // Reading must not check the layouts: entry 30 has a 2-byte layout against a ParamLen of 3, yet
  // both entries are returned. The check waits until Layouts() is called, so one bad entry does
  // not hide the others.
  const Catalogue stored = StoredCatalogue();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(ThrownBy([&] { stored[0].Layouts(); }),
            "Разметка параметров занимает 2 байт, а длина параметров — 3.");
  EXPECT_EQ(ThrownBy([&] { stored[1].Layouts(); }), "");

  // An import refuses it, naming the key, and takes nothing of the file.
  const std::string file = CatalogueFileText(stored, FileEncoding::Utf8);
  // The export writes the disagreeing layout as it is stored, so the refusal below comes from
  // reading the file, not from writing it.
  EXPECT_NE(file.find("\"ParamFields\"=\"n: u16le\""), std::string::npos);
  EXPECT_EQ(ThrownBy([&] { ParseCatalogueFile(file); }),
            "Файл каталога, ключ \"30\": Разметка параметров занимает 2 байт, а длина "
            "параметров — 3.");
}

TEST_F(StoreTest, ImportCarriesLayoutsAndReplacesThem) {
  const TCmd entry = WithLayouts(Entry(0x40, -1, "Замер", 2), "ch: u16be", "v: i16le");
  const Catalogue incoming = ParseCatalogueFile(CatalogueFileText({entry}, FileEncoding::Utf16));
  ASSERT_EQ(incoming, Catalogue{entry});
  // Passing false forbids replacing. It is enough here because the store is empty and the entry is
  // purely new.
  ImportCatalogue(DiffCatalogue(StoredCatalogue(), incoming), false);
  EXPECT_EQ(StoredCatalogue(), Catalogue{entry});

  // A changed layout alone is a change, and replacing takes it away too.
  TCmd plain = entry;
  plain.AnswerFields.clear();
  const CatalogueDiff diff = DiffCatalogue(StoredCatalogue(), {plain});
  ASSERT_EQ(diff.changed.size(), 1u);
  // The same call with false must throw now, since the diff holds a changed entry. Only passing
  // true lets the stored layout be overwritten.
  EXPECT_NE(ThrownBy([&] { ImportCatalogue(diff, false); }), "");
  ImportCatalogue(diff, true);
  EXPECT_EQ(StoredCatalogue(), Catalogue{plain});
}

}  // namespace
