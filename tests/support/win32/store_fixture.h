#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace testing_support {

// Both settings roots moved into fresh keys of their own below
// HKEY_CURRENT_USER\Software\ZorvanTests, removed afterwards: the Windows
// twin of the two store files in a fresh folder.
class StoreTest : public testing::Test {
 protected:
  StoreTest()
      : place_("Software\\ZorvanTests\\" + std::to_string(::GetCurrentProcessId()) + "-" +
               std::to_string(++count_)) {
    _putenv_s("ZORVAN_MACHINE_STORE", ("HKEY_CURRENT_USER\\" + MachineKey()).c_str());
    _putenv_s("ZORVAN_USER_STORE", ("HKEY_CURRENT_USER\\" + UserKey()).c_str());
  }
  ~StoreTest() override {
    ::RegDeleteTreeA(HKEY_CURRENT_USER, place_.c_str());
    _putenv_s("ZORVAN_MACHINE_STORE", "");
    _putenv_s("ZORVAN_USER_STORE", "");
  }

  // Where each root lives below HKEY_CURRENT_USER.
  std::string MachineKey() const { return place_ + "\\Machine"; }
  std::string UserKey() const { return place_ + "\\User"; }

 private:
  static inline int count_ = 0;
  std::string place_;
};

}  // namespace testing_support
