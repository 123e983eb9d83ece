// Why a port could not be had, as the terminal says it on Windows.
#include "port_diagnosis.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "mutex_held_elsewhere.h"
#include "ostrel232.h"

using namespace zterm;

namespace {

// A port number no other test uses.
constexpr int kPort = 233;

}  // namespace

TEST(PortDiagnosis, MissingPortAndOtherResults) {
  const PortFailure missing = DiagnosePortFailure(kPort, Z_ERR_OPEN);
  EXPECT_EQ(missing.kind, PortFailure::Kind::NoDevice);
  EXPECT_NE(missing.text.find("COM233"), std::string::npos) << missing.text;
  EXPECT_EQ(DiagnosePortFailure(kPort, Z_ERR_TIMEOUT).kind, PortFailure::Kind::None);
  EXPECT_TRUE(DiagnosePortFailure(kPort, Z_OK).text.empty());
}

// The lock held by another thread is reported as held, and asking does
// not take it; once given back it is reported free.
TEST(PortDiagnosis, HeldLockIsNamedAndLeftAlone) {
  const std::string name = "OstrelCOM" + std::to_string(kPort);
  testing_support::MutexHeldElsewhere holder(name);
  const PortFailure busy = DiagnosePortFailure(kPort, Z_ERR_PORT_BUSY);
  EXPECT_EQ(busy.kind, PortFailure::Kind::LockHeld);
  EXPECT_NE(busy.text.find("держит другой процесс"), std::string::npos) << busy.text;
  holder.Release();
  const PortFailure freed = DiagnosePortFailure(kPort, Z_ERR_PORT_BUSY);
  EXPECT_NE(freed.text.find("сейчас она свободна"), std::string::npos) << freed.text;
}
