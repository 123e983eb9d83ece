/*
 * Checks that a command catalogue survives the way out to a Registry Editor file and back, and
 * that an import changes the store in full or not at all. An import runs in three steps: the
 * file's text is parsed into a Catalogue, that is compared with the stored one, and the difference
 * is applied. The store tests compare the raw bytes of the store file before and after, so that
 * even a harmless rewrite during a refused import would show. The last test pins the result code
 * texts in both languages.
 */
#include "catalogue_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "catalogue_entries.h"
#include "result_texts.h"
#include "store_fixture.h"
#include "terminal_error.h"
#include "text_codec.h"
#include "thrown_by.h"

using namespace zterm;
using testing_support::Entry;
using testing_support::ReadFile;
using testing_support::StoreTest;

namespace {

// The line break is CR LF, which has to come back unchanged from either encoding.
const std::string kDesc = "Чтение настроек.\r\nВторая строка.";

// Holds the ends of the code range, 00 and FF, for commands and functions alike; -1 marks a
// command's own entry, so 0A with -1 and 0A with function 00 are two entries. The order is by
// code, a command before its functions, and the comparisons below depend on it.
Catalogue Sample() {
  return {Entry(0x00, -1, "Первая"), Entry(0x0A, -1, "Status", 2, kDesc),
          Entry(0x0A, 0x00, "Zero", 0), Entry(0x0A, 0xFF, "Read", 31, "x"),
          Entry(0xFF, -1, "Последняя", 5)};
}

// Puts the byte order mark FF FE before the little-endian text. Text that is not valid UTF-8 makes
// value() throw and fails the test.
std::string Utf16(const std::string& text) {
  const Bytes wide = Utf8ToUtf16Le(text).value();
  return "\xFF\xFE" + std::string(wide.begin(), wide.end());
}

std::string FileOf(const std::string& body) {
  return "Windows Registry Editor Version 5.00\r\n\r\n" + body;
}

// The message the parser threw for this file, for the table of refused files to search.
std::string Refusal(std::string_view file) {
  return testing_support::ThrownBy([&] { ParseCatalogueFile(file); });
}

}  // namespace

TEST(CatalogueFile, RoundTripsInBothEncodings) {
  for (FileEncoding encoding : {FileEncoding::Utf8, FileEncoding::Utf16}) {
    const std::string text = CatalogueFileText(Sample(), encoding);
    // rfind with position 0 asks whether the text starts so: UTF-8 output begins with the header
    // itself, without a byte order mark.
    EXPECT_EQ(text.rfind(encoding == FileEncoding::Utf8 ? "Windows Registry" : "\xFF\xFE", 0), 0u);
    EXPECT_EQ(ParseCatalogueFile(text), Sample());
  }
  // An empty catalogue must still write its root key, since a file without that key is refused as
  // holding no catalogue, as a row of the refusals below shows.
  const std::string empty = CatalogueFileText({}, FileEncoding::Utf8);
  EXPECT_NE(empty.find("[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands]"), std::string::npos);
  EXPECT_TRUE(ParseCatalogueFile(empty).empty());
}

TEST(CatalogueFile, WritesTheCatalogueKeysOnly) {
  // Function 01 is given without an entry for its command, so key 0A is written bare, with no
  // values, and the empty description becomes a hex value of no bytes.
  const std::string text = CatalogueFileText({Entry(0x0A, 0x01, "Read", 4)}, FileEncoding::Utf8);
  EXPECT_EQ(text,
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\0A]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\0A\\01]\r\n"
            "\"Name\"=\"Read\"\r\n\"Desc\"=hex:\r\n\"ParamLen\"=dword:00000004\r\n");
}

// As Windows' Registry Editor exports a key: UTF-16 with a byte order mark,
// its own case of the path, other keys beside the catalogue.
TEST(CatalogueFile, ReadsAWindowsExport) {
  // The path is spelt SOFTWARE here, so it must match whatever its case, and the Port key must be
  // passed over. Desc is in Windows-1251, one byte a letter: the six bytes before 0d,0a are the
  // six letters of the first line.
  const std::string windows = Utf16(
      FileOf("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zorvan\\Port]\r\n\"ComPort\"=dword:00000003\r\n\r\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zorvan\\Commands]\r\n\r\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zorvan\\Commands\\20]\r\n"
             "\"Name\"=\"Настройки\"\r\n"
             "\"Desc\"=hex:d7,f2,e5,ed,e8,e5,0d,0a,c2,fb,e1,ee,f0\r\n"
             "\"ParamLen\"=dword:00000000\r\n\r\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zorvan\\Commands\\20\\01]\r\n"
             "\"Name\"=\"Запись\"\r\n\"Desc\"=hex:\r\n\"ParamLen\"=dword:00000002\r\n\r\n"));
  EXPECT_EQ(ParseCatalogueFile(windows),
            (Catalogue{Entry(0x20, -1, "Настройки", 0, "Чтение\r\nВыбор"),
                       Entry(0x20, 0x01, "Запись", 2)}));
}

TEST(CatalogueFile, RefusesWhatIsNotASoundCatalogue) {
  const std::string cmd = "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\";
  // The values of a sound entry, so that a row using them is refused for its key name, nesting or
  // extra line and not for a missing value.
  const std::string ok = "\"Name\"=\"A\"\r\n\"ParamLen\"=dword:00000000\r\n\r\n";
  // Says is a part of the message, enough to tell one refusal from another. A code needs
  // upper-case hex digits, so 0a is refused, while a single digit is read as a code: 7 and 07 are
  // both code 7 and clash as given twice.
  const struct {
    std::string file;
    std::string says;
  } cases[] = {
      {"hello", "не читается"},
      {"REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n", "REGEDIT4"},
      {FileOf("[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Port]\r\n"), "нет каталога"},
      {FileOf(cmd + "0G]\r\n" + ok), "\"0G\" не является кодом"},
      {FileOf(cmd + "123]\r\n" + ok), "\"123\" не является кодом"},
      {FileOf(cmd + "0a]\r\n" + ok), "\"0a\" не является кодом"},
      {FileOf(cmd + "0A]\r\n\"Name\"=\"A\"\r\n"), "ParamLen"},
      {FileOf(cmd + "0A]\r\n\"Name\"=\"A\"\r\n\"ParamLen\"=\"2\"\r\n"),
       "«ParamLen» не число DWORD"},
      {FileOf(cmd + "0A]\r\n" + ok + cmd + "0A\\01]\r\n" + ok + cmd + "0A\\01\\02]\r\n" + ok),
       "вложенных"},
      {FileOf(cmd + "7]\r\n" + ok + cmd + "07]\r\n" + ok), "дважды"},
      {FileOf(cmd + "0A]\r\n" + ok + "garbage\r\n"), "строка"},
      {FileOf("\xC0\xC1"), "не текст UTF-8"},
      {"\xFE\xFF", "старшим байтом"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(Refusal(c.file).find(c.says), std::string::npos)
        << c.file << " -> " << Refusal(c.file);
  }
}

TEST_F(StoreTest, ImportAddsAndRefusesToChangeUnlessReplacing) {
  for (const TCmd& e : {Entry(0x10, -1, "Версия"), Entry(0x20, -1, "Old", 1)}) e.Save();
  // Against the store, 10 is equal, 20 differs in its name, and 30 with its function 01 is new:
  // one unchanged, one changed, two added.
  const Catalogue incoming{Entry(0x10, -1, "Версия"), Entry(0x20, -1, "New", 1),
                           Entry(0x30, -1, "Added", 3), Entry(0x30, 0x01, "Func")};
  const CatalogueDiff diff = DiffCatalogue(StoredCatalogue(), incoming);
  EXPECT_EQ(diff.unchanged, 1u);
  EXPECT_EQ(diff.added, (Catalogue{Entry(0x30, -1, "Added", 3), Entry(0x30, 0x01, "Func")}));
  ASSERT_EQ(diff.changed.size(), 1u);
  EXPECT_EQ(diff.changed[0].first.Name, "Old");
  EXPECT_EQ(diff.changed[0].second.Name, "New");

  const std::string before = ReadFile(MachineStore());
  // Without leave to replace, the one changed entry stops the whole import; the two new ones are
  // not stored either.
  EXPECT_THROW(ImportCatalogue(diff, false), TTerminalError);
  EXPECT_EQ(ReadFile(MachineStore()), before);

  ImportCatalogue(diff, true);
  EXPECT_EQ(StoredCatalogue(), (Catalogue{Entry(0x10, -1, "Версия"), Entry(0x20, -1, "New", 1),
                                          Entry(0x30, -1, "Added", 3), Entry(0x30, 0x01, "Func")}));
}

TEST_F(StoreTest, ImportLeavesEntriesTheFileDoesNotHold) {
  Entry(0x40, -1, "Kept").Save();
  Entry(0x40, 0x02, "KeptToo").Save();
  // No code of the sample is in the store yet, so the difference has no changed entries and the
  // import passes without leave to replace.
  ImportCatalogue(DiffCatalogue(StoredCatalogue(), ParseCatalogueFile(CatalogueFileText(
                                                       Sample(), FileEncoding::Utf16))),
                  false);
  Catalogue expected = Sample();
  // Code 40 sorts after the four entries of 00 and 0A and before FF, hence position 4.
  expected.insert(expected.begin() + 4, {Entry(0x40, -1, "Kept"), Entry(0x40, 0x02, "KeptToo")});
  EXPECT_EQ(StoredCatalogue(), expected);
}

TEST_F(StoreTest, ImportIsAllOrNothing) {
  Entry(0x10, -1, "Версия").Save();
  const std::string before = ReadFile(MachineStore());
  // The last entry cannot be stored (no Windows-1251 form for its text):
  // the first must not be stored either.
  CatalogueDiff diff;
  diff.added = {Entry(0x11, -1, "Fine"), Entry(0x12, -1, "Bad", 0, "\u20B4 \U0001F600")};
  EXPECT_THROW(ImportCatalogue(diff, false), TTerminalError);
  EXPECT_EQ(ReadFile(MachineStore()), before);

  // A store that cannot be read is never written over.
  std::ofstream(MachineStore(), std::ios::binary) << "not a store";
  // With the bad entry gone the rest could be stored, so the unreadable store is the one reason
  // left to refuse.
  diff.added.pop_back();
  EXPECT_THROW(ImportCatalogue(diff, false), TTerminalError);
  EXPECT_EQ(ReadFile(MachineStore()), "not a store");
}

// The two languages differ in the number as well: for F8 the Russian text reads F9 and for FA it
// reads FB, while the English one prints the code itself. FB as a code of its own has no text in
// either language.
TEST(ResultTexts, RussianAsTheTerminalShowsAndEnglishBeside) {
  const struct {
    std::uint8_t code;
    const char* russian;
    const char* english;
  } cases[] = {
      {0x00, "00 - Команда выполнена успешно.", "00 - The command succeeded."},
      {0x02, "02 - Получен сигнал NACK2 (неверная команда).",
       "02 - NACK2 received (unknown command)."},
      {0xF8, "F9 - Ошибка контрольной суммы при ответе.", "F8 - Checksum error in the answer."},
      {0xFA, "FB - Номер порта не установлен.", "FA - No port number or address is set."},
      {0xFF, "FF - Считыватель не обнаружен.", "FF - No reader found."},
      {0xF7, "Неизвестный код ответа \"F7\".", "Unknown result code \"F7\"."},
      {0xFB, "Неизвестный код ответа \"FB\".", "Unknown result code \"FB\"."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResultText(c.code, TextLanguage::Russian), c.russian);
    EXPECT_EQ(ResultText(c.code, TextLanguage::English), c.english);
  }
}
