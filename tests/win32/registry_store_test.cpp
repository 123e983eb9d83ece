// The terminal's store on Windows is the registry itself: what the helpers
// and the catalogue write is there for regedit and RegQueryValueEx to see,
// with the types and encodings the registry's other users expect.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "command_catalogue.h"
#include "reg_helpers.h"
#include "registry.h"
#include "store_contract_tests.h"
#include "store_fixture.h"

using namespace zterm;
using testing_support::StoreTest;

namespace {

constexpr RootKey HKLM = RootKey::LocalMachine;
constexpr RootKey HKCU = RootKey::CurrentUser;
constexpr char kKey[] = "Software\\Zorvan\\Port";

// A value as a plain Windows program reads it with the ANSI API.
struct Native {
  DWORD type = 0;
  std::vector<BYTE> data;
  bool found = false;
};

Native ReadNative(const std::string& key, const char* name) {
  Native n;
  HKEY h = nullptr;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return n;
  DWORD size = 0;
  if (::RegQueryValueExA(h, name, nullptr, &n.type, nullptr, &size) == ERROR_SUCCESS) {
    n.data.resize(size);
    n.found = ::RegQueryValueExA(h, name, nullptr, &n.type, n.data.data(), &size) == ERROR_SUCCESS;
  }
  ::RegCloseKey(h);
  return n;
}

void WriteNative(const std::string& key, const char* name, DWORD type, const void* data,
                 DWORD size) {
  HKEY h = nullptr;
  ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h,
                              nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExA(h, name, 0, type, static_cast<const BYTE*>(data), size),
            ERROR_SUCCESS);
  ::RegCloseKey(h);
}

}  // namespace

// The store is named to the user as regedit names the key.
TEST_F(StoreTest, StoreIsNamedByItsKey) {
  EXPECT_EQ(StoreFile(HKLM), "HKEY_CURRENT_USER\\" + MachineKey());
  EXPECT_EQ(StoreFile(HKCU), "HKEY_CURRENT_USER\\" + UserKey());
}

TEST_F(StoreTest, ValuesAreTheRegistrysOwnTypes) {
  ASSERT_TRUE(WriteRegInt(HKLM, kKey, "BaudRate", 115200));
  ASSERT_TRUE(WriteRegStr(HKLM, kKey, "IPAddr", "127.0.0.1"));
  const std::string key = MachineKey() + "\\" + kKey;
  const Native rate = ReadNative(key, "BaudRate");
  ASSERT_TRUE(rate.found);
  EXPECT_EQ(rate.type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(rate.data, (std::vector<BYTE>{0x00, 0xC2, 0x01, 0x00}));
  const Native address = ReadNative(key, "IPAddr");
  ASSERT_TRUE(address.found);
  EXPECT_EQ(address.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::string(address.data.begin(), address.data.end()), std::string("127.0.0.1", 10))
      << "the text and one terminating zero";
}

TEST_F(StoreTest, WhatOthersWroteReadsAsTheHelpersExpect) {
  const std::string key = MachineKey() + "\\" + kKey;
  const DWORD two = 2;
  WriteNative(key, "DisableAddress", REG_DWORD, &two, sizeof two);
  WriteNative(key, "ComPortText", REG_SZ, "5", 2);
  WriteNative(key, "Path", REG_EXPAND_SZ, "%TEMP%\\z", 9);
  WriteNative(key, "Cut", REG_SZ, "ab\0cd", 6);
  EXPECT_TRUE(ReadRegBool(HKLM, kKey, "DisableAddress", false)) << "2 reads as true";
  EXPECT_EQ(ReadRegInt(HKLM, kKey, "ComPortText", 9), 9) << "REG_SZ is no integer";
  EXPECT_EQ(ReadRegStr(HKLM, kKey, "Path", ""), "%TEMP%\\z") << "read as stored, not expanded";
  EXPECT_EQ(ReadRegStr(HKLM, kKey, "Cut", ""), "ab") << "the text ends at its first zero";
}

TEST_F(StoreTest, ReadsCreateNothingAndWritesCreateThePath) {
  EXPECT_EQ(ReadRegInt(HKLM, "Software\\Nowhere", "X", 3), 3);
  EXPECT_FALSE(SystemRegistry().KeyExists(HKLM, "Software\\Nowhere"));
  EXPECT_TRUE(WriteRegInt(HKLM, "Software\\A\\B\\C", "X", 1));
  EXPECT_TRUE(SystemRegistry().KeyExists(HKLM, "software\\a\\b\\c"));
  EXPECT_FALSE(SystemRegistry().Problem(HKLM).has_value());
}

TEST_F(StoreTest, KeysKeepTheirCaseAndTreesGoWhole) {
  ASSERT_TRUE(SystemRegistry().Write(HKLM, "Software\\Zorvan\\MiXed", {DwordValue("V", 1)}).Ok());
  ASSERT_TRUE(
      SystemRegistry().Write(HKLM, "Software\\Zorvan\\MiXed\\Inner", {DwordValue("V", 2)}).Ok());
  EXPECT_EQ(SystemRegistry().Subkeys(HKLM, "software\\zorvan"), std::vector<std::string>{"MiXed"});
  EXPECT_TRUE(SystemRegistry().Apply(HKLM, RegBatch().DeleteTree("Software\\Zorvan\\mixed")).Ok());
  EXPECT_FALSE(SystemRegistry().KeyExists(HKLM, "Software\\Zorvan\\MiXed"));
  EXPECT_EQ(SystemRegistry().Apply(HKLM, RegBatch().DeleteTree("Software\\Nowhere")).status,
            RegWrite::KeyUnavailable);
  EXPECT_TRUE(SystemRegistry().Apply(HKLM, RegBatch().DeleteTreeIfAny("Software\\Nowhere")).Ok());
}

// A batch whose last step cannot be made leaves the registry as it found
// it: values put back, created keys gone, deleted trees made again.
TEST_F(StoreTest, BatchThatFailsChangesNothing) {
  ASSERT_TRUE(SystemRegistry()
                  .Write(HKLM, kKey, {DwordValue("ComPort", 3), StringValue("IPAddr", "10.0.0.1")})
                  .Ok());
  ASSERT_TRUE(SystemRegistry().Write(HKLM, "Software\\Zorvan\\Keep", {StringValue("A", "a")}).Ok());
  ASSERT_TRUE(
      SystemRegistry().Write(HKLM, "Software\\Zorvan\\Keep\\Sub", {DwordValue("B", 2)}).Ok());
  RegBatch batch;
  batch.SetValues(kKey, {DwordValue("ComPort", 9), DwordValue("New", 1)})
      .SetValues("Software\\Fresh\\Deep", {DwordValue("X", 1)})
      .DeleteTree("Software\\Zorvan\\Keep")
      .DeleteValue(kKey, "IPAddr")
      .DeleteTree("Software\\Missing");
  EXPECT_EQ(SystemRegistry().Apply(HKLM, batch).status, RegWrite::KeyUnavailable);
  EXPECT_EQ(ReadRegInt(HKLM, kKey, "ComPort", 0), 3);
  EXPECT_EQ(ReadRegInt(HKLM, kKey, "New", -1), -1);
  EXPECT_EQ(ReadRegStr(HKLM, kKey, "IPAddr", ""), "10.0.0.1");
  EXPECT_FALSE(SystemRegistry().KeyExists(HKLM, "Software\\Fresh"));
  EXPECT_EQ(ReadRegStr(HKLM, "Software\\Zorvan\\Keep", "A", ""), "a");
  EXPECT_EQ(ReadRegInt(HKLM, "Software\\Zorvan\\Keep\\Sub", "B", 0), 2);
}

TEST_F(StoreTest, NamesTheRegistryCannotHoldRefuseTheWholeBatch) {
  RegBatch batch;
  batch.SetValues(kKey, {DwordValue("ComPort", 1)})
      .SetValues("Software\\" + std::string(256, 'k'), {DwordValue("X", 1)});
  const RegOutcome outcome = SystemRegistry().Apply(HKLM, batch);
  EXPECT_FALSE(outcome.Ok());
  EXPECT_FALSE(outcome.why.empty());
  EXPECT_FALSE(SystemRegistry().KeyExists(HKLM, kKey)) << "nothing was written";
}

TEST_F(StoreTest, ValuesOfAKeyComeInOneCallWithNamesAndTexts) {
  ASSERT_TRUE(SystemRegistry()
                  .Write(HKLM, kKey, {DwordValue("ComPort", 3), StringValue("Имя", "Порт")})
                  .Ok());
  const auto values = SystemRegistry().Values(HKLM, kKey);
  ASSERT_TRUE(values.has_value());
  ASSERT_EQ(values->size(), 2u);
  for (const RegValue& v : *values) {
    if (v.type == kRegDword) {
      EXPECT_EQ(v.name, "ComPort");
      EXPECT_EQ(DwordOf(v.data), 3);
    } else {
      EXPECT_EQ(v.name, "Имя");
      EXPECT_EQ(std::string(v.data.begin(), v.data.end()), "Порт");
    }
  }
  EXPECT_FALSE(SystemRegistry().Values(HKLM, "Software\\Nowhere").has_value());
}

TEST_F(StoreTest, CatalogueDescriptionIsWindows1251InABinaryValue) {
  TCmd entry;
  entry.CmdCode = 0x10;
  entry.FuncCode = -1;
  entry.Name = "Версия";
  entry.Desc = "Первая строка\r\nВторая";
  entry.ParamLen = 0;
  entry.Save();
  const Native desc = ReadNative(MachineKey() + "\\Software\\Zorvan\\Commands\\10", "Desc");
  ASSERT_TRUE(desc.found);
  EXPECT_EQ(desc.type, static_cast<DWORD>(REG_BINARY));
  const std::vector<BYTE> expected{0xCF, 0xE5, 0xF0, 0xE2, 0xE0, 0xFF, 0x20, 0xF1, 0xF2, 0xF0, 0xEE,
                                   0xEA, 0xE0, 0x0D, 0x0A, 0xC2, 0xF2, 0xEE, 0xF0, 0xE0, 0xFF};
  EXPECT_EQ(desc.data, expected);
  TCmd loaded;
  loaded.LoadCmd(0x10);
  EXPECT_EQ(loaded.Name, "Версия");
  EXPECT_EQ(loaded.Desc, "Первая строка\r\nВторая");
}

// Without the test's redirection the roots are the machine's and the
// user's own keys.
TEST(SystemRegistry, PredefinedRootsAreTheRegistrysOwn) {
  _putenv_s("ZORVAN_MACHINE_STORE", "");
  const std::string key = "Software\\ZorvanTests\\root-" + std::to_string(::GetCurrentProcessId());
  EXPECT_EQ(StoreFile(HKLM), "HKEY_LOCAL_MACHINE");
  ASSERT_TRUE(WriteRegInt(HKLM, key, "Probe", 42));
  HKEY h = nullptr;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
  DWORD value = 0;
  DWORD size = sizeof value;
  EXPECT_EQ(
      ::RegQueryValueExA(h, "Probe", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(value, 42u);
  ::RegCloseKey(h);
  ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
}
