/*
 * Drives the file-backed registry through the helper functions and through SystemRegistry(). A
 * test puts text into the machine store or writes values, reads them back through the API, and
 * often compares the bytes of the file itself. The read helpers return the caller's default when
 * nothing can be read, so the defaults here differ from the stored values and a fallback cannot
 * pass for a real read. Refused writes are judged by their result and by the file or its values
 * staying as they were. Some tests run code in other processes, which then share only the files on
 * disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "reg_helpers.h"
#include "reg_tree.h"
#include "registry.h"
#include "store_contract_tests.h"
#include "store_fixture.h"
#include "text_codec.h"

using namespace zterm;
using testing_support::AsUnprivileged;
using testing_support::ReadFile;
using testing_support::StoreTest;

namespace {
constexpr RootKey HKLM = RootKey::LocalMachine;
constexpr RootKey HKCU = RootKey::CurrentUser;
constexpr char kKey[] = "Software\\Zorvan\\Port";
}  // namespace

TEST_F(StoreTest, StoredFormsAsAPersonWritesThem) {
  // The hex(2) bytes are UTF-16LE text with its terminating zero: 25,00 is '%', 5c,00 is a
  // backslash and the last 00,00 ends the string, so the read must give %PATH%\x without the zero.
  // In Blob a backslash at the end of the line carries the list on to the next one, whose indent
  // does not count.
  WriteMachineStore(
      "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Port]\r\n"
      "\"ComPort\"=dword:00000002\r\n"
      "\"Flag\"=dword:00000002\r\n"
      "\"Quoted\"=\"say \\\"hi\\\" C:\\\\x\"\r\n"
      "\"Path\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,5c,00,78,00,00,00\r\n"
      "\"Blob\"=hex:41,42,\\\r\n  43\r\n");
  EXPECT_EQ(ReadRegInt(HKLM, kKey, "ComPort", 1), 2);
  EXPECT_TRUE(ReadRegBool(HKLM, kKey, "Flag", false)) << "2 reads as true";
  EXPECT_EQ(ReadRegStr(HKLM, kKey, "Quoted", ""), "say \"hi\" C:\\x");
  EXPECT_EQ(ReadRegStr(HKLM, kKey, "Path", ""), "%PATH%\\x") << "REG_EXPAND_SZ as written";
  // The typed helpers would hide the stored type, so the raw Read is used to see both the type and
  // the bytes joined across the two lines.
  const RegRead blob = SystemRegistry().Read(HKLM, kKey, "Blob");
  EXPECT_EQ(blob.type, kRegBinary);
  EXPECT_EQ(blob.data, (Bytes{0x41, 0x42, 0x43}));
}

TEST_F(StoreTest, ReadsCreateNothingAndWritesCreateThePath) {
  EXPECT_EQ(ReadRegInt(HKLM, "Software\\Nowhere", "X", 42), 42);
  EXPECT_FALSE(SystemRegistry().KeyExists(HKLM, "Software\\Nowhere"));
  EXPECT_NE(access(MachineStore().c_str(), F_OK), 0) << "a read makes no file";
  // One write makes each missing level of the path, so the parent A exists afterwards although no
  // value was put in it.
  EXPECT_TRUE(WriteRegInt(HKLM, "Software\\A\\B\\C", "X", 1));
  EXPECT_TRUE(SystemRegistry().KeyExists(HKLM, "Software\\A"));
  // Key names are matched without regard to case: the path was written as Software\A\B\C.
  EXPECT_TRUE(SystemRegistry().KeyExists(HKLM, "software\\a\\b\\c"));
  EXPECT_EQ(ReadRegInt(HKLM, kKey, "X", 9), 9) << "a key with no such value";
}

TEST_F(StoreTest, FileRoundTripsAndKeepsCase) {
  ASSERT_TRUE(WriteRegStr(HKLM, "Software\\Zorvan\\MiXed", "Name", "Привет\r\nмир"));
  // Type 0x0B with eight raw bytes makes the round trip cover a value that is neither a text nor a
  // number made by the helpers. Its type has to survive in the file along with its data.
  ASSERT_TRUE(SystemRegistry()
                  .Write(HKLM, "Software\\Zorvan\\MiXed",
                         {RegValue{"Odd", 0x0B, Bytes{1, 2, 3, 4, 5, 6, 7, 8}}})
                  .Ok());
  const std::string text = ReadFile(MachineStore());
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\MiXed]"), std::string::npos);
  std::string error;
  const auto tree = ParseRegFile(text, "HKEY_LOCAL_MACHINE", &error);
  ASSERT_TRUE(tree) << error;
  // Parsing the file and writing the tree again must give the same bytes. That holds only while
  // the order of keys and values, the escapes and the line breaks depend on nothing but the tree,
  // so a change to the writer or the parser alone shows up here.
  EXPECT_EQ(WriteRegFile(*tree, "HKEY_LOCAL_MACHINE"), text);
  EXPECT_EQ(ReadRegStr(HKLM, "Software\\Zorvan\\MiXed", "Name", ""), "Привет\r\nмир");
  // Lookups ignore case, but the listing gives the name as it was first written.
  EXPECT_EQ(SystemRegistry().Subkeys(HKLM, "Software\\Zorvan")->at(0), "MiXed");
}

TEST_F(StoreTest, WindowsExportInUtf16IsRead) {
  const std::string utf8 =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Port]\r\n\"IPAddr\"=\"192.168.1.5\"\r\n";
  const Bytes utf16 = *Utf8ToUtf16Le(utf8);
  std::ofstream out(MachineStore(), std::ios::binary);
  // The byte order mark is written by hand in front of the converted text; FF FE announces UTF-16
  // with the low byte first.
  out << "\xFF\xFE";
  // Each ASCII character has a zero as its second byte here, so the data goes out with an explicit
  // length instead of as a C string.
  out.write(reinterpret_cast<const char*>(utf16.data()),
            static_cast<std::streamsize>(utf16.size()));
  // Closing flushes the stream; the read on the next line would otherwise see a short or empty
  // file.
  out.close();
  EXPECT_EQ(ReadRegStr(HKLM, kKey, "IPAddr", ""), "192.168.1.5");
}

TEST_F(StoreTest, BrokenFileIsNeverOverwritten) {
  // Each text breaks in its own way: a key line cut off before its bracket, no signature line, a
  // dword of two digits instead of eight, and the byte D0, which opens a two-byte UTF-8 sequence
  // that '(' cannot finish.
  for (const std::string& broken :
       {std::string("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Sof"),
        std::string("garbage\r\n"),
        std::string("Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\S]\r\n"
                    "\"ComPort\"=dword:12\r\n"),
        // A text that is not UTF-8 has no form the store could write back.
        std::string("Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\S]\r\n"
                    "\"Name\"=\"\xD0(\"\r\n")}) {
    // The temporary stream is closed at the end of this statement, so the store sees the whole
    // text. Truncating removes what the round before left.
    std::ofstream(MachineStore(), std::ios::binary | std::ios::trunc) << broken;
    EXPECT_EQ(ReadRegInt(HKLM, "Software\\S", "ComPort", 3), 3);
    // A write has to read the file first in order to keep the other keys. If it took an unreadable
    // file for an empty one, it would replace everything in it with this single value.
    EXPECT_FALSE(WriteRegInt(HKLM, kKey, "ComPort", 4));
    EXPECT_EQ(ReadFile(MachineStore()), broken);
    EXPECT_TRUE(SystemRegistry().Problem(HKLM).has_value());
  }
}

TEST_F(StoreTest, WriteWithoutTheRightToTheFileIsRefused) {
  ASSERT_TRUE(WriteRegInt(HKLM, kKey, "ComPort", 3));
  // A new store file is put in place through its folder, so closing the file alone would not be
  // enough. The store, its lock and the folder all lose their write bits.
  chmod(MachineStore().c_str(), 0444);
  chmod((MachineStore() + ".lock").c_str(), 0444);
  chmod(dir.Path().c_str(), 0555);
  // Root is not held back by mode bits, so the write is tried as an unprivileged user. The result
  // comes back as an int: 1 would mean that the write went through.
  const int refused = AsUnprivileged([] { return WriteRegInt(HKLM, kKey, "ComPort", 9) ? 1 : 0; });
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(ReadRegInt(HKLM, kKey, "ComPort", 1), 3);
  const int reads = AsUnprivileged([] { return ReadRegInt(HKLM, kKey, "ComPort", 1); });
  EXPECT_EQ(reads, 3) << "reading needs no right to write";
  // Entries can be removed from a folder only with the write right to it, so the mode is put back
  // before the test ends.
  chmod(dir.Path().c_str(), 0755);
}

// Each write reads the whole file, changes one value and replaces the file. Without a lock held
// over all three steps, one process would put back an old copy and drop the other's latest value.
TEST_F(StoreTest, TwoWritersLoseNothing) {
  constexpr int kWrites = 1000;
  auto writer = [](const char* prefix) {
    for (int i = 0; i < kWrites; ++i) {
      if (!WriteRegInt(HKLM, "Software\\Race", std::string(prefix) + std::to_string(i), i))
        return 1;
    }
    return 0;
  };
  const pid_t a = fork();
  // _exit ends the child at once, without running the test framework's exit handlers or the
  // destructors of the fixture copied by fork.
  if (a == 0) _exit(writer("a"));
  const pid_t b = fork();
  if (b == 0) _exit(writer("b"));
  int sa = 0, sb = 0;
  waitpid(a, &sa, 0);
  waitpid(b, &sb, 0);
  // WIFEXITED comes first because the exit status means something only for a child that ended by
  // itself; one killed by a signal fails here too.
  ASSERT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
  ASSERT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
  int missing = 0;
  for (int i = 0; i < kWrites; ++i) {
    // Each comparison adds 1 when a value is lost or wrong. The default -1 is never a stored
    // number, since i starts at 0, so a lost value cannot be counted as found.
    missing += ReadRegInt(HKLM, "Software\\Race", "a" + std::to_string(i), -1) != i;
    missing += ReadRegInt(HKLM, "Software\\Race", "b" + std::to_string(i), -1) != i;
  }
  EXPECT_EQ(missing, 0);
}

TEST_F(StoreTest, BatchIsMadeWholeOrNotAtAll) {
  ASSERT_TRUE(WriteRegInt(HKLM, "Software\\Keep\\Sub", "X", 1));
  ASSERT_TRUE(WriteRegInt(HKLM, "Software\\Gone", "Y", 2));
  const std::string before = ReadFile(MachineStore());
  struct Case {
    const char* what;
    RegBatch batch;
    RegWrite status;
  };
  // In the first two cases a good step comes before the failing one, so a batch that wrote as it
  // went would leave Software\New behind or lose Software\Gone. The expected-missing case asks for
  // "x" while "X" is stored, so expectations ignore case too. In the last case SetValues would
  // make the missing parent by itself; RequireKey is what stops it.
  const std::vector<Case> refused{
      {"a missing key to delete",
       RegBatch().SetValues("Software\\New", {DwordValue("Z", 3)}).DeleteTree("Software\\Nowhere"),
       RegWrite::KeyUnavailable},
      {"a bad name after good steps",
       RegBatch().DeleteTree("Software\\Gone").SetValues("Software\\New", {DwordValue("a\nb", 1)}),
       RegWrite::ValueNotSet},
      {"the root", RegBatch().DeleteTree(""), RegWrite::ValueNotSet},
      {"a value no longer as expected",
       RegBatch()
           .Expect("Software\\Keep\\Sub", "X", DwordValue("X", 7))
           .SetValues("Software\\Keep\\Sub", {DwordValue("X", 8)}),
       RegWrite::Changed},
      {"a value expected missing that is there",
       RegBatch()
           .Expect("Software\\Keep\\Sub", "x", std::nullopt)
           .SetValues("Software\\New", {DwordValue("Z", 3)}),
       RegWrite::Changed},
      {"a key required that is gone",
       RegBatch()
           .RequireKey("Software\\Nowhere")
           .SetValues("Software\\Nowhere\\01", {DwordValue("Z", 3)}),
       RegWrite::Changed},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    const RegOutcome outcome = SystemRegistry().Apply(HKLM, c.batch);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_NE(outcome.why.find(MachineStore()), std::string::npos) << outcome.why;
    // The bytes are compared after each case, which also means that each case starts from the same
    // store.
    EXPECT_EQ(ReadFile(MachineStore()), before);
  }
  // Steps see the result of the steps before them: A is set and then deleted as "a", so it is gone
  // at the end. DeleteTreeIfAny and DeleteValue accept a missing target, where DeleteTree on a
  // missing key fails the whole batch. The closing expectations hold, so everything is written.
  const RegOutcome made = SystemRegistry().Apply(
      HKLM, RegBatch()
                .DeleteTree("software\\gone")
                .DeleteTreeIfAny("Software\\Nowhere")
                .SetValues("Software\\Keep", {DwordValue("A", 1), StringValue("B", "b")})
                .DeleteValue("Software\\Keep", "a")
                .DeleteValue("Software\\Keep", "Missing")
                .Expect("Software\\Keep\\Sub", "x", DwordValue("X", 1))
                .Expect("Software\\Keep", "Missing", std::nullopt)
                .RequireKey("Software\\Keep\\Sub"));
  EXPECT_TRUE(made.Ok()) << made.why;
  EXPECT_FALSE(SystemRegistry().KeyExists(HKLM, "Software\\Gone"));
  EXPECT_EQ(ReadRegInt(HKLM, "Software\\Keep", "A", -1), -1) << "steps run in order";
  EXPECT_EQ(ReadRegStr(HKLM, "Software\\Keep", "B", ""), "b");
  EXPECT_EQ(ReadRegInt(HKLM, "Software\\Keep\\Sub", "X", 0), 1);
}

TEST_F(StoreTest, NamesTheFileCannotHoldAreRefusedAndTheStoreStaysWhole) {
  ASSERT_TRUE(WriteRegInt(HKLM, kKey, "ComPort", 3));
  // "Software" is the first level and the loop adds kMaxKeyDepth more, so the path is one level
  // over the limit: 1 + 512 = 513.
  const std::string deep = [] {
    std::string path = "Software";
    for (std::size_t i = 1; i < kMaxKeyDepth + 1; ++i) path += "\\k";
    return path;
  }();
  struct Case {
    const char* what;
    std::string path;
    RegValue value;
    const char* why;
  };
  // The path with a zero in it is given its length, 8 + 1 + 4 + 1 + 3 = 17, because a string built
  // from the literal alone would stop at the zero. The last column is a part of the reason that
  // tells one refusal from another.
  const std::vector<Case> cases{
      {"CR in a value name", kKey, DwordValue("a\rb", 1), "перевод"},
      {"LF in a value name", kKey, StringValue("a\nb", "x"), "перевод"},
      {"LF in a key name", "Software\\Line\nBreak", DwordValue("X", 1), "перевод"},
      {"zero in a key name", std::string("Software\\Zero\0Key", 17), DwordValue("X", 1), "нулев"},
      {"a key name of 256", "Software\\" + std::string(256, 'k'), DwordValue("X", 1), "255"},
      {"513 levels", deep, DwordValue("X", 1), "512"},
      {"a name not UTF-8", kKey, DwordValue("\xD0(", 1), "UTF-8"},
      {"a text not UTF-8", kKey, StringValue("IPAddr", "\xD0("), "UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RegOutcome outcome = SystemRegistry().Write(HKLM, c.path, {c.value});
    EXPECT_FALSE(outcome.Ok());
    EXPECT_NE(outcome.why.find(c.why), std::string::npos) << outcome.why;
    // The refusal must come before anything reaches the file. A name with a line break, once
    // written, would make a file that no longer parses, and then every setting in it would be out
    // of reach.
    EXPECT_FALSE(SystemRegistry().Problem(HKLM).has_value());
    EXPECT_EQ(ReadRegInt(HKLM, kKey, "ComPort", 1), 3);
  }
  // At the limits themselves everything reads back.
  const std::string deepest = deep.substr(0, deep.size() - 2);
  // The limit of 255 is for one name, not for the path, which is 264 characters long here.
  const std::string longest = "Software\\" + std::string(255, 'k');
  EXPECT_TRUE(WriteRegInt(HKLM, deepest, "X", 1));
  EXPECT_TRUE(WriteRegInt(HKLM, longest, "X", 2));
  EXPECT_EQ(ReadRegInt(HKLM, deepest, "X", 0), 1);
  EXPECT_EQ(ReadRegInt(HKLM, longest, "X", 0), 2);
}

TEST_F(StoreTest, FilesBeyondTheLimitsAreRefusedWithTheReason) {
  // Some 600 KB of text, far below the size cap, so it is the depth that must be refused. With
  // 300000 levels, code that recursed once per level before checking could run out of stack.
  std::string deep = "[HKEY_LOCAL_MACHINE";
  for (int i = 0; i < 300000; ++i) deep += "\\a";
  WriteMachineStore(deep + "]\r\n\"X\"=dword:00000001\r\n");
  auto problem = SystemRegistry().Problem(HKLM);
  ASSERT_TRUE(problem.has_value());
  // The reason may quote the key, so a failure prints only its first 200 bytes.
  EXPECT_NE(problem->find("глубже 512"), std::string::npos) << problem->substr(0, 200);
  EXPECT_EQ(ReadRegInt(HKLM, kKey, "X", 5), 5);

  WriteMachineStore("[HKEY_LOCAL_MACHINE\\Software\\" + std::string(300, 'n') + "]\r\n");
  problem = SystemRegistry().Problem(HKLM);
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("длиннее 255"), std::string::npos) << *problem;
}
