/*
 * Tests the command catalogue as it lies in the registry: how entries are saved, loaded, listed
 * and removed, and what is left when the store refuses a change. Entries go in through Save or as
 * hand-written store text, and come out through the enumerations, which hand each entry to a
 * callback. Damaged entries and oddly named keys are written by hand, because Save would not make
 * them. Later tests hold the combined enumeration against the nested one and check that a snapshot
 * does not follow later changes. Several tests work on the store as a file: its permissions, its
 * lock and its replacement by renaming.
 */
#include "catalogue_entries.h"
#include "command_catalogue.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "reg_helpers.h"
#include "registry.h"
#include "store_fixture.h"
#include "thrown_by.h"
#include "unwritable_stores.h"

using namespace zterm;
using testing_support::Entry;
using testing_support::ReadFile;
using testing_support::StoreTest;
using testing_support::ThrownBy;

namespace {

// Collects the display texts in the order the entries arrive. The callback owns each entry and
// lets it go after taking the text; an exception from the enumeration passes through to the
// caller.
std::vector<std::string> Commands() {
  std::vector<std::string> out;
  EnumCmds([&](std::unique_ptr<TCmd> c) { out.push_back(c->DisplayText()); });
  return out;
}

std::vector<std::string> Functions(std::uint8_t code) {
  std::vector<std::string> out;
  EnumFuncs(code, [&](std::unique_ptr<TCmd> c) { out.push_back(c->DisplayText()); });
  return out;
}

}  // namespace

// Three kinds of nothing must give an empty list and no error: no store content, a root key
// without subkeys, and the functions of a command that has no key.
TEST_F(StoreTest, EmptyOrMissingRootHasNoCommands) {
  EXPECT_TRUE(Commands().empty());
  WriteMachineStore("[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands]\r\n");
  EXPECT_TRUE(Commands().empty());
  EXPECT_TRUE(Functions(0x10).empty());
}

TEST_F(StoreTest, EntriesRoundTripWithTheirCodes) {
  // Saved out of order on purpose: the lists must come back sorted by code. Function 00 of command
  // 00 checks that a zero code is not taken for "no function", which is -1.
  Entry(0x0A, -1, "Status", 2).Save();
  Entry(0x0A, 0x01, "Read", 4).Save();
  Entry(0xFF, -1, "Last").Save();
  Entry(0x00, -1, "First").Save();
  Entry(0x00, 0x00, "Zero").Save();
  EXPECT_EQ(Commands(), (std::vector<std::string>{"00 First", "0A Status", "FF Last"}));
  EXPECT_EQ(Functions(0x0A), (std::vector<std::string>{"01 Read"}));
  EXPECT_EQ(Functions(0x00), (std::vector<std::string>{"00 Zero"}));
  TCmd loaded;
  loaded.LoadFunc(0x0A, 0x01);
  EXPECT_EQ(loaded.CmdCode, 0x0A);
  EXPECT_EQ(loaded.FuncCode, 1);
  EXPECT_EQ(loaded.ParamLen, 4);
  // A function's key lies below its command's key, both named with two upper-case hex digits.
  EXPECT_TRUE(
      SystemRegistry().KeyExists(RootKey::LocalMachine, "Software\\Zorvan\\Commands\\00\\00"));
  EXPECT_NE(ReadFile(MachineStore()).find("[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\0A]"),
            std::string::npos);
}

TEST_F(StoreTest, CyrillicDescriptionIsStoredInWindows1251ByteForByte) {
  Entry(0x10, -1, "Версия", 0, "Первая строка\r\nВторая").Save();
  const RegRead stored =
      SystemRegistry().Read(RootKey::LocalMachine, "Software\\Zorvan\\Commands\\10", "Desc");
  EXPECT_EQ(stored.type, kRegBinary);
  // One byte a character: 13 for the first line, 2 for CR LF and 6 for the second make 21. As
  // UTF-8 the 18 Cyrillic letters would take two bytes each, 39 in all.
  const Bytes expected{0xCF, 0xE5, 0xF0, 0xE2, 0xE0, 0xFF, 0x20, 0xF1, 0xF2, 0xF0, 0xEE,
                       0xEA, 0xE0, 0x0D, 0x0A, 0xC2, 0xF2, 0xEE, 0xF0, 0xE0, 0xFF};
  EXPECT_EQ(stored.data, expected);
  TCmd loaded;
  loaded.LoadCmd(0x10);
  EXPECT_EQ(loaded.Desc, "Первая строка\r\nВторая");
  EXPECT_EQ(loaded.Name, "Версия");
}

TEST_F(StoreTest, DescriptionOutsideWindows1251IsRefused) {
  const std::string error = ThrownBy([] { Entry(0x10, -1, "X", 0, "日本").Save(); });
  EXPECT_NE(error.find("Windows-1251"), std::string::npos);
  // The refusal comes before anything is stored, so not even an empty key is left behind.
  EXPECT_FALSE(SystemRegistry().KeyExists(RootKey::LocalMachine, "Software\\Zorvan\\Commands\\10"));
}

TEST_F(StoreTest, EmptyDescriptionIsAZeroLengthValue) {
  Entry(0x11, -1, "NoDesc").Save();
  EXPECT_TRUE(SystemRegistry()
                  .Read(RootKey::LocalMachine, "Software\\Zorvan\\Commands\\11", "Desc")
                  .data.empty());
  TCmd loaded;
  // Filled beforehand to show that loading a zero-length value clears the field and does not just
  // leave it alone.
  loaded.Desc = "stale";
  loaded.LoadCmd(0x11);
  EXPECT_EQ(loaded.Desc, "");
}

// An entry without its values, or with values of other types, is listed
// as damaged among the others: one such key hid every command after it.
TEST_F(StoreTest, DamagedEntriesAreListedAsSuchWithAllTheOthers) {
  // Only ParamLen is required: 01 and 05 lack Name and Desc and are listed with an empty name, not
  // as damaged. A value that is present with the wrong type is damage, and 04 has two such faults,
  // joined in one remark. 05 stands last to show that the listing goes on after the damaged ones.
  WriteMachineStore(
      "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\01]\r\n\"ParamLen\"=dword:00000000\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\02]\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\03]\r\n\"Name\"=\"N\"\r\n\"ParamLen\"="
      "\"3\"\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\04]\r\n\"Name\"=dword:00000001\r\n"
      "\"Desc\"=\"text\"\r\n\"ParamLen\"=dword:00000002\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\05]\r\n\"ParamLen\"=dword:00000000\r\n");
  std::vector<std::string> seen;
  EnumCmds([&](std::unique_ptr<TCmd> c) { seen.push_back(c->DisplayText()); });
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "01 ", "02 (повреждена: нет значения «ParamLen»)",
                      "03 N (повреждена: «ParamLen» не число DWORD)",
                      "04 (повреждена: «Name» не текст, «Desc» не двоичное значение)", "05 "}));
  TCmd fourth;
  fourth.LoadCmd(0x04);
  EXPECT_EQ(fourth.ParamLen, 2) << "what can be read is read";
}

TEST_F(StoreTest, LowerCaseKeyNamesStopTheEnumeration) {
  WriteMachineStore("[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\0a]\r\n");
  // Unlike a damaged entry, a key name with a lower-case digit ends the listing with an exception.
  EXPECT_EQ(ThrownBy([] { Commands(); }), "HexToStr: invalid string");
}

TEST_F(StoreTest, OneDigitKeyIsHandedOverAsMade) {
  // The name 7 is turned into a code and the entry is then looked up under the two-digit key 07.
  // That key is missing here, so the name Seven is not read.
  WriteMachineStore(
      "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\7]\r\n\"Name\"=\"Seven\"\r\n");
  std::vector<std::unique_ptr<TCmd>> seen;
  EnumCmds([&](std::unique_ptr<TCmd> c) { seen.push_back(std::move(c)); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]->CmdCode, 0);
  EXPECT_EQ(seen[0]->FuncCode, 0) << "no key 07: the entry stays as it was made";
  EXPECT_EQ(seen[0]->Name, "");
}

TEST_F(StoreTest, RemoveTakesTheFunctionsAlong) {
  Entry(0x20, -1, "Cmd").Save();
  Entry(0x20, 0x01, "F1").Save();
  Entry(0x20, 0x02, "F2").Save();
  Entry(0x21, -1, "Other").Save();
  // Removing a function leaves its command and the other functions; removing the command below
  // takes its whole branch but not the neighbour 21.
  Entry(0x20, 0x02, "F2").Remove();
  EXPECT_EQ(Functions(0x20), (std::vector<std::string>{"01 F1"}));
  Entry(0x20, -1, "Cmd").Remove();
  EXPECT_EQ(Commands(), (std::vector<std::string>{"21 Other"}));
  EXPECT_FALSE(SystemRegistry().KeyExists(RootKey::LocalMachine, "Software\\Zorvan\\Commands\\20"));
  // A second removal finds no key to open and is an error, not a silent success.
  EXPECT_EQ(ThrownBy([] { Entry(0x20, -1, "Cmd").Remove(); }), "Невозможно открыть реестр");
}

TEST(DisplayText, FunctionsShowOnlyTheirOwnCode) {
  EXPECT_EQ(Entry(0x0A, -1, "Status").DisplayText(), "0A Status");
  EXPECT_EQ(Entry(0x0A, 0x01, "Read").DisplayText(), "01 Read");
  EXPECT_EQ(Entry(0x0B, 0x01, "Read").DisplayText(), "01 Read");
}

TEST_F(StoreTest, EntryThatWasNotStoredIsAnErrorThatSaysWhy) {
  for (const auto& store : testing_support::UnwritableStores()) {
    SCOPED_TRACE(store.what);
    // The way tried before left a store that refuses changes, so each round starts from nothing.
    // remove_all takes a file or a folder and does not mind if the path is missing.
    std::filesystem::remove_all(MachineStore());
    std::filesystem::remove_all(MachineStore() + ".lock");
    // The store must exist and hold something before it is made unwritable.
    Entry(0x10, -1, "Kept").Save();
    store.make(MachineStore());
    const std::string error = ThrownBy([] { Entry(0x33, -1, "Probe").Save(); });
    EXPECT_TRUE(error.starts_with("Запись не сохранена: ")) << error;
    // The message has to name the store's path, so that the user can tell which one refused.
    EXPECT_NE(error.find(MachineStore()), std::string::npos) << error;
    EXPECT_FALSE(
        SystemRegistry().KeyExists(RootKey::LocalMachine, "Software\\Zorvan\\Commands\\33"));
  }
}

TEST_F(StoreTest, CommandWithAllItsFunctionsGoesInOneChange) {
  RegBatch full;
  // The upper four bits of f pick the first digit and the lower four the second: f = 28 gives 1
  // and C, key 1C.
  for (int f = 0; f < 256; ++f) {
    full.SetValues("Software\\Zorvan\\Commands\\40\\" + std::string(1, "0123456789ABCDEF"[f >> 4]) +
                       "0123456789ABCDEF" [f & 15],
                   { StringValue("Name", "F"), DwordValue("ParamLen", 0) });
  }
  full.SetValues("Software\\Zorvan\\Commands\\40",
                 {StringValue("Name", "Big"), DwordValue("ParamLen", 0)});
  // The 257 keys are stored as one batch instead of by 257 separate saves.
  ASSERT_TRUE(SystemRegistry().Apply(RootKey::LocalMachine, full).Ok());
  // A neighbour that must outlive the removal, so that deleting the whole catalogue would not
  // pass.
  Entry(0x41, -1, "Other").Save();
  // Every rewrite of the store renames a new file into its place.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // The folder is watched, not the file, because a rename puts a different file under the name.
  // The watch starts after the set-up, so the writes above are not counted.
  ASSERT_GE(inotify_add_watch(watch, dir.Path().c_str(), IN_MOVED_TO), 0);
  Entry(0x40, -1, "Big").Remove();
  int rewrites = 0;
  // The bytes are read as inotify_event structures through a cast, which needs their alignment.
  alignas(inotify_event) char events[4096];
  // The descriptor does not block: once the queued events are used up, read returns -1 and the
  // loop ends without waiting.
  for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
    for (char* p = events; p < events + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      // Counts events whose name is the store's own file name. The slash makes the whole name
      // match, so another file moved into the folder, even one named like the end of the store's
      // name, adds nothing; an event of length 0 carries no name.
      rewrites += e->len > 0 && MachineStore().ends_with(std::string("/") + e->name);
      // Events vary in length: the fixed part is followed by len bytes of name, padding included.
      p += sizeof(inotify_event) + e->len;
    }
  }
  close(watch);
  EXPECT_EQ(rewrites, 1);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"41 Other"}));
  EXPECT_TRUE(Functions(0x40).empty());
}

TEST_F(StoreTest, DeletionThatCannotBeStoredLeavesEverything) {
  Entry(0x20, -1, "Cmd").Save();
  Entry(0x20, 0x01, "F1").Save();
  // Mode 0444 keeps the store readable, so the check after the failed removal can still list what
  // it holds.
  chmod(MachineStore().c_str(), 0444);
  const std::string error = ThrownBy([] { Entry(0x20, -1, "Cmd").Remove(); });
  EXPECT_TRUE(error.starts_with("Не удается удалить ветку реестра: ")) << error;
  // The function is checked because it lies deepest in the branch: a removal that stopped half-way
  // could have taken it already.
  EXPECT_EQ(Functions(0x20), (std::vector<std::string>{"01 F1"}));
}

namespace {

// An enumeration of the catalogue as lines, "C 0A Status" for a command and
// "F 01 Read" for a function, ending in "! why" when it threw.
std::vector<std::string> Listed(const std::function<void(std::vector<std::string>&)>& enumerate) {
  std::vector<std::string> out;
  // The lines collected before an exception stay in out, so two enumerations can also be compared
  // by where they stopped.
  const std::string why = ThrownBy([&] { enumerate(out); });
  if (!why.empty()) out.push_back("! " + why);
  return out;
}

// The plain way, one enumeration inside the other. The functions are asked for by the code the
// entry holds, not by the name of its key, which matters for a key named 7.
std::vector<std::string> EachCommandThenItsFunctions() {
  return Listed([](std::vector<std::string>& out) {
    EnumCmds([&](std::unique_ptr<TCmd> c) {
      out.push_back("C " + c->DisplayText());
      EnumFuncs(c->CmdCode,
                [&](std::unique_ptr<TCmd> f) { out.push_back("F " + f->DisplayText()); });
    });
  });
}

// The same lines from a single call with two callbacks. As both add to one list, the order in
// which commands and functions are handed over is compared as well.
std::vector<std::string> CommandsAndFunctionsAtOnce() {
  return Listed([](std::vector<std::string>& out) {
    EnumCmdsAndFuncs([&](std::unique_ptr<TCmd> c) { out.push_back("C " + c->DisplayText()); },
                     [&](std::unique_ptr<TCmd> f) { out.push_back("F " + f->DisplayText()); });
  });
}

}  // namespace

// The editor and the export read the catalogue in one go; they must get
// what asking for the commands and then each one's functions gives, also
// for keys named otherwise than their code and for an entry that cannot be
// read half-way.
TEST_F(StoreTest, CommandsAndFunctionsAtOnceAreWhatEachEnumerationGives) {
  const std::string key = "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\";
  // Begins with the bracket that closes the key name, so key + "0A" + entry is one complete entry.
  const std::string entry = "]\r\n\"Name\"=\"N\"\r\n\"ParamLen\"=dword:00000001\r\n";
  // In the second row key 7 finds no 07 and stays as made, with code 00 and no name; its functions
  // are then those of 00, so 05 comes twice and 7\01 does not appear. In the fourth row the keys
  // 01 and 1 both read 01, which is therefore listed twice.
  const struct {
    const char* what;
    std::vector<std::string> keys;  // each made an entry named N
    std::string more;               // further lines of the store
    std::vector<std::string> expected;
  } cases[] = {
      {"plain",
       {"00", "00\\01", "0A", "0A\\02", "0A\\03", "FF"},
       "",
       {"C 00 N", "F 01 N", "C 0A N", "F 02 N", "F 03 N", "C FF N"}},
      {"a key 7 without 07 stays as made, with the functions of 00",
       {"00", "00\\05", "7"},
       key + "7\\01" + entry,
       {"C 00 N", "F 05 N", "C 00 ", "F 05 N"}},
      {"a key 7 beside 07 reads 07",
       {"07", "07\\01", "7"},
       "",
       {"C 07 N", "F 01 N", "C 07 N", "F 01 N"}},
      {"a function key 1 reads 01", {"0B", "0B\\01", "0B\\1"}, "", {"C 0B N", "F 01 N", "F 01 N"}},
      {"a function without ParamLen is listed as damaged",
       {"0C", "0C\\05", "0D"},
       key + "0C\\06]\r\n\"Name\"=\"N\"\r\n",
       {"C 0C N", "F 05 N", "F 06 N (повреждена: нет значения «ParamLen»)", "C 0D N"}},
  };
  for (const auto& c : cases) {
    std::string store;
    for (const std::string& k : c.keys) store += key + k + entry;
    WriteMachineStore(store + c.more);
    // Both ways are held against the written list and not just against each other, so a mistake
    // they share would show too.
    EXPECT_EQ(EachCommandThenItsFunctions(), c.expected) << c.what;
    EXPECT_EQ(CommandsAndFunctionsAtOnce(), c.expected) << c.what;
  }
}

namespace {

// A registry that only forwards the calls every registry has, so that a
// snapshot is made by the base class, as on Windows.
class ForwardingRegistry final : public Registry {
 public:
  bool KeyExists(RootKey root, const std::string& path) override {
    return SystemRegistry().KeyExists(root, path);
  }
  std::optional<std::vector<std::string>> Subkeys(RootKey root, const std::string& path) override {
    return SystemRegistry().Subkeys(root, path);
  }
  RegRead Read(RootKey root, const std::string& path, const std::string& name) override {
    return SystemRegistry().Read(root, path, name);
  }
  std::optional<std::vector<RegValue>> Values(RootKey root, const std::string& path) override {
    return SystemRegistry().Values(root, path);
  }
  RegOutcome Apply(RootKey root, const RegBatch& batch) override {
    return SystemRegistry().Apply(root, batch);
  }
  std::optional<std::string> Problem(RootKey root) override {
    return SystemRegistry().Problem(root);
  }
};

// The key's own path is replaced by the root name, so function 01 of command 20 appears as
// HKEY_LOCAL_MACHINE\20\01 whatever key the snapshot was taken from.
std::string TextOf(const RegKeyNode& key) { return WriteRegFile(key, "HKEY_LOCAL_MACHINE"); }

}  // namespace

TEST_F(StoreTest, ASnapshotKeepsWhatTheStoreHeldWhenTaken) {
  Entry(0x20, -1, "Cmd", 2, "Описание").Save();
  Entry(0x20, 0x01, "F1").Save();
  Entry(0x21, -1, "Other").Save();
  ForwardingRegistry forwarding;
  // The cast gives both elements the type Registry*, without which the list's type could not be
  // deduced. Both registries reach the same store, so the second round needs it as the first one
  // found it.
  for (Registry* reg : {&SystemRegistry(), static_cast<Registry*>(&forwarding)}) {
    const auto before = reg->KeySnapshot(RootKey::LocalMachine, kCatalogueRoot);
    ASSERT_NE(before, nullptr);
    const std::string text = TextOf(*before);
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\20\\01]"), std::string::npos) << text;
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\21]"), std::string::npos) << text;
    Entry(0x22, -1, "Later").Save();
    // Takes function 01 along with command 20, so the held snapshot is tested against an addition
    // and against the loss of a whole branch.
    Entry(0x20, -1, "Cmd").Remove();
    EXPECT_EQ(TextOf(*before), text) << "a change of the store leaves the snapshot as it was";
    const auto after = reg->KeySnapshot(RootKey::LocalMachine, kCatalogueRoot);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->FindSubkey("20"), nullptr);
    EXPECT_NE(after->FindSubkey("22"), nullptr);
    // A key that does not exist gives a null snapshot, not an empty one.
    EXPECT_EQ(reg->KeySnapshot(RootKey::LocalMachine, "Software\\Zorvan\\Nothing"), nullptr);
    // Puts the store back for the next round; function 01 is saved again because it went with its
    // command.
    Entry(0x22, -1, "Later").Remove();
    Entry(0x20, -1, "Cmd", 2, "Описание").Save();
    Entry(0x20, 0x01, "F1").Save();
  }
}
