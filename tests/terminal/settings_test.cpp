/*
 * Checks the settings objects over the store: their defaults, where their setters write, and how
 * their values are fitted into the fixed records handed to the library. TComCfg and TProtCfg are
 * bound to the root and key they are given, while TLogCfg takes none and uses the user's log key.
 * ProtocolParamsFrom, PortParamsFrom, LogParamsFrom and RemoteAddressFrom then turn the objects
 * into records, narrowing numbers and cutting texts to their fields.
 */
#include "settings.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "library_params.h"
#include "reg_helpers.h"
#include "store_fixture.h"
#include "terminal_error.h"

using namespace zterm;
using testing_support::AsUnprivileged;
using testing_support::StoreTest;

namespace {
constexpr RootKey HKLM = RootKey::LocalMachine;
constexpr RootKey HKCU = RootKey::CurrentUser;
}  // namespace

TEST_F(StoreTest, DefaultsOnAFreshMachine) {
  const TComCfg com(HKLM, kPortKey);
  EXPECT_FALSE(com.GetAccessMethod());
  EXPECT_EQ(com.GetComPort(), 1);
  EXPECT_EQ(com.GetBaudRate(), 2400);
  EXPECT_EQ(com.GetIPProto(), 0);
  EXPECT_EQ(com.GetIPAddr(), "127.0.0.1");
  EXPECT_EQ(com.GetIPPort(), 5001);
  EXPECT_EQ(com.GetReadTotalTimeout(), 1500);
  EXPECT_EQ(com.GetReadNextByteTimeout(), 100);
  EXPECT_EQ(com.GetWaitPortTimeout(), 100);
  const TProtCfg prot(HKLM, kProtocolKey);
  EXPECT_EQ(prot.GetCheckMode(), 1);
  EXPECT_FALSE(prot.GetDisableAddress());
  const TLogCfg log;
  EXPECT_EQ(log.GetFileName(), "Zorvan.log");
  EXPECT_EQ(log.GetDateFormat(), LocaleDatePattern());
  EXPECT_EQ(log.GetReqMark(), "> ");
  EXPECT_EQ(log.GetAnswMark(), "< ");
  EXPECT_EQ(log.GetFlags(), 0);
  EXPECT_EQ(log.GetWrapLimit(), 75);
}

TEST_F(StoreTest, WritersStoreWhereTheirObjectIsBound) {
  const TComCfg other(HKCU, "Software\\Elsewhere");
  EXPECT_TRUE(other.SetBaudRate(9600));
  EXPECT_TRUE(other.SetIPAddr("10.1.2.3"));
  EXPECT_EQ(ReadRegInt(HKCU, "Software\\Elsewhere", "BaudRate", 0), 9600);
  // A write through one object must not show in another bound elsewhere, so the machine's port key
  // still gives the default.
  EXPECT_EQ(TComCfg(HKLM, kPortKey).GetBaudRate(), 2400);
  const TProtCfg prot(HKLM, kProtocolKey);
  EXPECT_TRUE(prot.SetDisableAddress(true));
  EXPECT_TRUE(prot.SetCheckMode(3));
  EXPECT_EQ(ProtocolParamsFrom(prot).CheckMode, 3u);
  EXPECT_EQ(ProtocolParamsFrom(prot).DisableAddress, 1);
}

TEST_F(StoreTest, LibraryRecordsTakeTheLowBits) {
  // The stored numbers are too big for their fields on purpose. 70000 - 65536 = 4464 is left of
  // the port in 16 bits, 257 - 256 = 1 and 300 - 256 = 44 in 8 bits, while Flags has room for
  // 0x1FF whole.
  WriteRegInt(HKLM, kPortKey, "IPPort", 70000);
  WriteRegInt(HKLM, kPortKey, "ComPort", 257);
  WriteRegInt(HKCU, kLogKey, "WrapLimit", 300);
  WriteRegInt(HKCU, kLogKey, "Flags", 0x1FF);
  const TComCfg com(HKLM, kPortKey);
  EXPECT_EQ(com.GetIPPort(), 4464);
  EXPECT_EQ(PortParamsFrom(com).ComPort, 1);
  // The record carries its own size in bytes, so a change of its fields or packing shows here.
  EXPECT_EQ(PortParamsFrom(com).Size, 24u);
  const TLogParams log = LogParamsFrom(TLogCfg());
  EXPECT_EQ(log.WrapLimit, 44);
  EXPECT_EQ(log.Flags, 0x1FF);
  EXPECT_EQ(log.Size, 376u);
  EXPECT_EQ(RemoteAddressFrom(com).Port, htons(4464));
  EXPECT_EQ(RemoteAddressFrom(com).Addr, htonl(0x7F000001));
}

TEST_F(StoreTest, LongLogTextsAreCutToTheirFields) {
  const TLogCfg cfg;
  cfg.SetFileName(std::string(400, 'f'));
  // A cut at 20 bytes would leave half of the two-byte letter, so the text ends before it, at 19.
  cfg.SetReqMark(std::string(19, 'm') + "Ж");  // 21 bytes: the letter does not fit
  const TLogParams p = LogParamsFrom(cfg);
  EXPECT_EQ(std::strlen(p.FileName), 260u);
  EXPECT_EQ(std::string(p.ReqMark), std::string(19, 'm'));
}

TEST_F(StoreTest, LogDatePatternFallsBackToTheLocale) {
  const TLogCfg cfg;
  cfg.SetFileName("x.log");
  EXPECT_EQ(cfg.GetDateFormat(), LocaleDatePattern()) << "the key is there, the value is not";
  // The string setlocale returns may be overwritten by a later call, so it is copied before the
  // locale changes.
  const char* saved = std::setlocale(LC_TIME, nullptr);
  const std::string previous = saved ? saved : "C";
  // The Russian locale may not be installed; then setlocale returns null and this check is passed
  // over.
  if (std::setlocale(LC_TIME, "ru_RU.UTF-8")) {
    EXPECT_EQ(cfg.GetDateFormat(), "dd/mm/yyyy hh:nn:ss");
  }
  std::setlocale(LC_TIME, "C");
  // The same object now gives another pattern, so the fallback has to be worked out at each call
  // and not kept.
  EXPECT_EQ(cfg.GetDateFormat(), "mm/dd/yy hh:nn:ss");
  std::setlocale(LC_TIME, previous.c_str());
}

TEST_F(StoreTest, LogValueThatCannotBeSetIsAnError) {
  // The first write makes the store and its lock while the folder is still open, so that the modes
  // below have files to act on.
  TLogCfg().SetFlags(1);
  // The lock may be taken but no new file can be made beside it.
  chmod((UserStore() + ".lock").c_str(), 0666);
  chmod(UserStore().c_str(), 0644);
  chmod(dir.Path().c_str(), 0555);
  // The exception is judged inside the unprivileged call, which hands back only an int: 0 for the
  // expected message, 1 for no exception, 2 for another message.
  const int outcome = AsUnprivileged([] {
    try {
      TLogCfg().SetWrapLimit(10);
      return 1;
    } catch (const TTerminalError& e) {
      const std::string message = e.what();
      return message.starts_with("Настройки не сохранены: ") ? 0 : 2;
    }
  });
  chmod(dir.Path().c_str(), 0755);
  EXPECT_EQ(outcome, 0);
}
