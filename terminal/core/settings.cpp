#include "settings.h"

#include "locale_dates.h"
#include "reg_helpers.h"
#include "terminal_error.h"

namespace zterm {

bool TComCfg::GetAccessMethod() const {
  return ReadRegBool(FRootKey, FKeyPath, "AccessMethod", false);
}
bool TComCfg::SetAccessMethod(bool v) const {
  return WriteRegBool(FRootKey, FKeyPath, "AccessMethod", v);
}
std::int32_t TComCfg::GetComPort() const { return ReadRegInt(FRootKey, FKeyPath, "ComPort", 1); }
bool TComCfg::SetComPort(std::int32_t v) const {
  return WriteRegInt(FRootKey, FKeyPath, "ComPort", v);
}
std::int32_t TComCfg::GetBaudRate() const {
  return ReadRegInt(FRootKey, FKeyPath, "BaudRate", 2400);
}
bool TComCfg::SetBaudRate(std::int32_t v) const {
  return WriteRegInt(FRootKey, FKeyPath, "BaudRate", v);
}
std::int32_t TComCfg::GetIPProto() const { return ReadRegInt(FRootKey, FKeyPath, "IPProto", 0); }
bool TComCfg::SetIPProto(std::int32_t v) const {
  return WriteRegInt(FRootKey, FKeyPath, "IPProto", v);
}
std::string TComCfg::GetIPAddr() const {
  return ReadRegStr(FRootKey, FKeyPath, "IPAddr", "127.0.0.1");
}
bool TComCfg::SetIPAddr(const std::string& v) const {
  return WriteRegStr(FRootKey, FKeyPath, "IPAddr", v);
}
std::uint16_t TComCfg::GetIPPort() const {
  return static_cast<std::uint16_t>(ReadRegInt(FRootKey, FKeyPath, "IPPort", 5001));
}
bool TComCfg::SetIPPort(std::uint16_t v) const {
  return WriteRegInt(FRootKey, FKeyPath, "IPPort", v);
}
std::int32_t TComCfg::GetReadTotalTimeout() const {
  return ReadRegInt(FRootKey, FKeyPath, "ReadTotalTimeout", 1500);
}
bool TComCfg::SetReadTotalTimeout(std::int32_t v) const {
  return WriteRegInt(FRootKey, FKeyPath, "ReadTotalTimeout", v);
}
std::int32_t TComCfg::GetReadNextByteTimeout() const {
  return ReadRegInt(FRootKey, FKeyPath, "ReadNextByteTimeout", 100);
}
bool TComCfg::SetReadNextByteTimeout(std::int32_t v) const {
  return WriteRegInt(FRootKey, FKeyPath, "ReadNextByteTimeout", v);
}
std::int32_t TComCfg::GetWaitPortTimeout() const {
  return ReadRegInt(FRootKey, FKeyPath, "WaitPortTimeout", 100);
}
bool TComCfg::SetWaitPortTimeout(std::int32_t v) const {
  return WriteRegInt(FRootKey, FKeyPath, "WaitPortTimeout", v);
}

std::int32_t TProtCfg::GetCheckMode() const {
  return ReadRegInt(FRootKey, FKeyPath, "CheckMode", 1);
}
bool TProtCfg::SetCheckMode(std::int32_t v) const {
  return WriteRegInt(FRootKey, FKeyPath, "CheckMode", v);
}
bool TProtCfg::GetDisableAddress() const {
  return ReadRegBool(FRootKey, FKeyPath, "DisableAddress", false);
}
bool TProtCfg::SetDisableAddress(bool v) const {
  return WriteRegBool(FRootKey, FKeyPath, "DisableAddress", v);
}

std::string NotStoredMessage(const std::string& why) { return "Настройки не сохранены: " + why; }

std::string LocaleDatePattern() { return ostrel::DefaultDatePattern(ostrel::CurrentDateLocale()); }

std::int32_t TLogCfg::ReadIntValue(const std::string& name, std::int32_t def) const {
  return ReadRegInt(FRootKey, FKeyPath, name, def);
}

std::string TLogCfg::ReadStrValue(const std::string& name, const std::string& def) const {
  return ReadRegStr(FRootKey, FKeyPath, name, def);
}

namespace {

// A value that was not stored is an error, whatever the reason: the log
// dialog must not close as if it had stored it.
void WriteLogValue(RootKey root, const std::string& path, RegValue value) {
  const RegOutcome written = SystemRegistry().Write(root, path, {std::move(value)});
  if (!written.Ok()) throw TTerminalError(NotStoredMessage(written.why));
}

}  // namespace

void TLogCfg::WriteIntValue(const std::string& name, std::int32_t value) const {
  WriteLogValue(FRootKey, FKeyPath, DwordValue(name, value));
}

void TLogCfg::WriteStrValue(const std::string& name, const std::string& value) const {
  WriteLogValue(FRootKey, FKeyPath, StringValue(name, value));
}

std::string TLogCfg::GetFileName() const { return ReadStrValue("FileName", "Zorvan.log"); }
void TLogCfg::SetFileName(const std::string& v) const { WriteStrValue("FileName", v); }
std::string TLogCfg::GetDateFormat() const {
  return ReadStrValue("DateFormat", LocaleDatePattern());
}
void TLogCfg::SetDateFormat(const std::string& v) const { WriteStrValue("DateFormat", v); }
std::string TLogCfg::GetReqMark() const { return ReadStrValue("ReqMark", "> "); }
void TLogCfg::SetReqMark(const std::string& v) const { WriteStrValue("ReqMark", v); }
std::string TLogCfg::GetAnswMark() const { return ReadStrValue("AnswMark", "< "); }
void TLogCfg::SetAnswMark(const std::string& v) const { WriteStrValue("AnswMark", v); }
std::int32_t TLogCfg::GetFlags() const { return ReadIntValue("Flags", 0); }
void TLogCfg::SetFlags(std::int32_t v) const { WriteIntValue("Flags", v); }
std::int32_t TLogCfg::GetWrapLimit() const { return ReadIntValue("WrapLimit", 75); }
void TLogCfg::SetWrapLimit(std::int32_t v) const { WriteIntValue("WrapLimit", v); }

std::uint32_t ReadStoredSerial() {
  const auto high =
      static_cast<std::uint32_t>(ReadRegInt(RootKey::CurrentUser, kSerialKey, "Serial", 0));
  const auto low =
      static_cast<std::uint32_t>(ReadRegInt(RootKey::CurrentUser, kSerialKey, "Serial1", 0));
  return (high & 0xFFFF) << 16 | (low & 0xFFFF);
}

bool WriteStoredSerial(std::uint32_t serial) {
  return WriteRegInt(RootKey::CurrentUser, kSerialKey, "Serial",
                     static_cast<std::int32_t>(serial >> 16)) &&
         WriteRegInt(RootKey::CurrentUser, kSerialKey, "Serial1",
                     static_cast<std::int32_t>(serial & 0xFFFF));
}

// A number lower than one seen is the user's own choice (to start a batch
// again) and is stored as any other; only a number another writer stored
// meanwhile is kept over it.
std::optional<std::uint32_t> StoreSerialAfter(std::uint32_t seen, std::uint32_t serial) {
  const std::uint32_t stored = ReadStoredSerial();
  if (stored != seen && stored > serial) return stored;
  if (!WriteStoredSerial(serial)) return std::nullopt;
  return serial;
}

}  // namespace zterm
