// The registry tree and its file form, in memory: values by name in keys
// of few and of many values, hex data as people and exports write it, and
// key lines in any order read into the same tree.
#include "reg_tree.h"

#include <gtest/gtest.h>

#include "reg_helpers.h"

using namespace zterm;

namespace {

std::string ValueName(int i) { return "Value" + std::to_string(i); }

std::optional<RegKeyNode> Parsed(const std::string& body, std::string* error = nullptr) {
  std::string ignored;
  return ParseRegFile("Windows Registry Editor Version 5.00\r\n\r\n" + body, "HKEY_LOCAL_MACHINE",
                      error ? error : &ignored);
}

}  // namespace

// Keys with up to eight values are looked along, keys with more through a
// map; both must find, replace and remove by name in any case alike.
class ValuesByName : public testing::TestWithParam<int> {};

TEST_P(ValuesByName, FindReplaceAndRemoveInAnyCase) {
  const int n = GetParam();
  RegKeyNode key;
  for (int i = 0; i < n; ++i) key.SetValue(DwordValue(ValueName(i), i));
  key.SetValue(DwordValue("VALUE0", 100));  // the same name: replaced in place
  ASSERT_EQ(key.Values().size(), static_cast<std::size_t>(n));
  EXPECT_EQ(key.Values()[0].name, "Value0") << "a name keeps the case it was made with";
  EXPECT_EQ(DwordOf(key.FindValue("value0")->data), 100u);
  for (int i = 1; i < n; ++i) EXPECT_EQ(DwordOf(key.FindValue(ValueName(i))->data), unsigned(i));

  EXPECT_TRUE(key.RemoveValue("vALUE1"));
  EXPECT_FALSE(key.RemoveValue("Value1"));
  EXPECT_EQ(key.FindValue("Value1"), nullptr);
  for (int i = 2; i < n; ++i) {
    ASSERT_NE(key.FindValue(ValueName(i)), nullptr) << i;
    EXPECT_EQ(DwordOf(key.FindValue(ValueName(i))->data), unsigned(i));
  }
  key.SetValue(DwordValue("Value1", 7));
  EXPECT_EQ(key.Values().back().name, "Value1") << "a new value goes last";
  EXPECT_EQ(key.FindValue("Missing"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ValuesByName, testing::Values(2, 8, 9, 10, 40));

namespace {

struct HexDataCase {
  const char* data;
  std::optional<Bytes> bytes;  // nothing: the file is refused
};

void PrintTo(const HexDataCase& c, std::ostream* os) { *os << c.data; }

}  // namespace

class HexData : public testing::TestWithParam<HexDataCase> {};

TEST_P(HexData, ReadsAsTheFormAllows) {
  const auto tree =
      Parsed(std::string("[HKEY_LOCAL_MACHINE\\K]\r\n\"V\"=") + GetParam().data + "\r\n");
  if (!GetParam().bytes) {
    EXPECT_FALSE(tree);
    return;
  }
  ASSERT_TRUE(tree);
  const RegValue* v = tree->Find("K")->FindValue("V");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, kRegBinary);
  EXPECT_EQ(v->data, *GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, HexData,
    testing::Values(HexDataCase{"hex:41,42", Bytes{0x41, 0x42}}, HexDataCase{"hex:", Bytes{}},
                    HexDataCase{"hex:e0,E0,0f", Bytes{0xE0, 0xE0, 0x0F}},
                    HexDataCase{"hex:4", Bytes{0x04}},
                    HexDataCase{"hex: 41 , 4 ,42 ", Bytes{0x41, 4, 0x42}},
                    HexDataCase{"hex:41,", Bytes{0x41}},
                    HexDataCase{"hex:41,42,\\\r\n  43", Bytes{0x41, 0x42, 0x43}},
                    HexDataCase{"hex:411", std::nullopt}, HexDataCase{"hex:4g", std::nullopt},
                    HexDataCase{"hex:,41", std::nullopt}, HexDataCase{"hex:41,,42", std::nullopt},
                    HexDataCase{"hex:4 1", std::nullopt}, HexDataCase{"hex:+1", std::nullopt},
                    HexDataCase{"hex:0x1", std::nullopt}, HexDataCase{"hex:41;42", std::nullopt}));

// However the key lines come (deeper, back up, a sibling, a key again in
// another case, a key removed and made again), the tree is the one that
// making each path from the root would give.
TEST(RegFile, KeyLinesInAnyOrderMakeTheSameTree) {
  const auto tree = Parsed(
      "[HKEY_LOCAL_MACHINE\\A\\B\\C]\r\n\"v\"=dword:00000001\r\n"
      "[HKEY_LOCAL_MACHINE\\A\\B]\r\n\"v\"=dword:00000002\r\n"
      "[HKEY_LOCAL_MACHINE\\A\\D\\E]\r\n\"v\"=dword:00000003\r\n"
      "[HKEY_LOCAL_MACHINE\\a\\b\\c]\r\n\"w\"=dword:00000004\r\n"
      "[HKEY_LOCAL_MACHINE\\\\A\\\\B\\\\F\\\\]\r\n\"v\"=dword:00000005\r\n"
      "[-HKEY_LOCAL_MACHINE\\A\\D]\r\n"
      "[HKEY_LOCAL_MACHINE\\A\\D\\G]\r\n\"v\"=dword:00000006\r\n"
      "[HKEY_LOCAL_MACHINE\\Z]\r\n"
      "[HKEY_LOCAL_MACHINE\\A\\B\\C]\r\n\"x\"=dword:00000007\r\n");
  ASSERT_TRUE(tree);
  RegKeyNode expected;
  expected.Make("A\\B\\C").SetValue(DwordValue("v", 1));
  expected.Make("A\\B").SetValue(DwordValue("v", 2));
  expected.Make("A\\B\\C").SetValue(DwordValue("w", 4));
  expected.Make("A\\B\\F").SetValue(DwordValue("v", 5));
  expected.Make("A\\D\\G").SetValue(DwordValue("v", 6));
  expected.Make("Z");
  expected.Make("A\\B\\C").SetValue(DwordValue("x", 7));
  EXPECT_EQ(WriteRegFile(*tree, "HKEY_LOCAL_MACHINE"),
            WriteRegFile(expected, "HKEY_LOCAL_MACHINE"));
  EXPECT_EQ(tree->Find("A\\D\\E"), nullptr) << "removed with its key";
}

// A file the store wrote reads back into a tree that writes the same bytes.
TEST(RegFile, WrittenFileReadsBackByteForByte) {
  RegKeyNode root;
  RegKeyNode& commands = root.Make("Software\\Zorvan\\Commands");
  for (int c = 0; c < 40; ++c) {
    RegKeyNode& cmd = commands.AddSubkey(std::to_string(100 + c));
    cmd.SetValue(StringValue("Name", "Команда \"" + std::to_string(c) + "\" \\ с текстом"));
    cmd.SetValue(RegValue{"Desc", kRegBinary, Bytes(static_cast<std::size_t>(c * 7), 0xE0)});
    cmd.SetValue(DwordValue("ParamLen", c));
    cmd.SetValue(RegValue{"Path", kRegExpandSz, Bytes{'%', 'H', 'O', 'M', 'E', '%'}});
    for (int f = 0; f < 12; ++f)
      cmd.AddSubkey("F" + std::to_string(f)).SetValue(DwordValue("V", f));
  }
  const std::string text = WriteRegFile(root, "HKEY_LOCAL_MACHINE");
  std::string error;
  const auto back = ParseRegFile(text, "HKEY_LOCAL_MACHINE", &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(WriteRegFile(*back, "HKEY_LOCAL_MACHINE"), text);
}
