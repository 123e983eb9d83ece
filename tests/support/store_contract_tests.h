#pragma once

// What every store of the terminal's settings must do alike, whether it is a
// file (Linux) or the registry itself (Windows): included by each store's
// own tests, whose StoreTest fixture gives it a store of its own.
#include <gtest/gtest.h>

#include "reg_helpers.h"
#include "registry.h"
#include "store_fixture.h"

using testing_support::StoreTest;

namespace store_contract {
constexpr zterm::RootKey HKLM = zterm::RootKey::LocalMachine;
constexpr zterm::RootKey HKCU = zterm::RootKey::CurrentUser;
constexpr char kKey[] = "Software\\Zorvan\\Port";
}  // namespace store_contract

TEST_F(StoreTest, EachKindReadsBackWithItsType) {
  using namespace store_contract;
  using namespace zterm;
  EXPECT_TRUE(WriteRegInt(HKLM, kKey, "ComPort", -5));
  EXPECT_TRUE(WriteRegStr(HKLM, kKey, "IPAddr", "10.0.0.7"));
  EXPECT_TRUE(WriteRegBool(HKLM, kKey, "AccessMethod", true));
  EXPECT_TRUE(WriteRegStr(HKLM, kKey, "Empty", ""));
  EXPECT_EQ(ReadRegInt(HKLM, kKey, "ComPort", 1), -5);
  EXPECT_EQ(ReadRegStr(HKLM, kKey, "IPAddr", "x"), "10.0.0.7");
  EXPECT_TRUE(ReadRegBool(HKLM, kKey, "AccessMethod", false));
  EXPECT_EQ(ReadRegStr(HKLM, kKey, "Empty", "default"), "") << "an empty string is no default";
  EXPECT_EQ(ReadRegInt(HKLM, kKey, "IPAddr", 7), 7) << "a string read as an integer";
  EXPECT_EQ(ReadRegStr(HKLM, kKey, "ComPort", "dflt"), "dflt") << "an integer read as a string";
  EXPECT_EQ(ReadRegInt(HKLM, kKey, "comport", 1), -5) << "names ignore case";
  EXPECT_EQ(ReadRegInt(HKCU, kKey, "ComPort", 1), 1) << "the roots are apart";
}
