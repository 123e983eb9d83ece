#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "registry.h"

namespace zterm {

inline constexpr char kPortKey[] = "Software\\Zorvan\\Port";
inline constexpr char kProtocolKey[] = "Software\\Zorvan\\Protocol";
inline constexpr char kLogKey[] = "Software\\Zorvan\\Terminal\\Log";
// Per user: the parameter helper window's serial number, the high 16 bits
// in Serial and the low in Serial1. The key and the names are those the
// users' stores already hold: renamed, every serial number would start
// again at 0.
inline constexpr char kSerialKey[] = "Software\\Tullo\\Z_Term";

// How the reader is reached, read and written through at once. Writers
// return whether the value was stored.
class TComCfg {
 public:
  TComCfg(RootKey root, std::string keyPath) : FRootKey(root), FKeyPath(std::move(keyPath)) {}

  bool GetAccessMethod() const;
  bool SetAccessMethod(bool value) const;
  std::int32_t GetComPort() const;
  bool SetComPort(std::int32_t value) const;
  std::int32_t GetBaudRate() const;
  bool SetBaudRate(std::int32_t value) const;
  std::int32_t GetIPProto() const;
  bool SetIPProto(std::int32_t value) const;
  std::string GetIPAddr() const;
  bool SetIPAddr(const std::string& value) const;
  std::uint16_t GetIPPort() const;
  bool SetIPPort(std::uint16_t value) const;
  std::int32_t GetReadTotalTimeout() const;
  bool SetReadTotalTimeout(std::int32_t value) const;
  std::int32_t GetReadNextByteTimeout() const;
  bool SetReadNextByteTimeout(std::int32_t value) const;
  std::int32_t GetWaitPortTimeout() const;
  bool SetWaitPortTimeout(std::int32_t value) const;

 private:
  RootKey FRootKey;
  std::string FKeyPath;
};

// The frame checksum and whether frames carry the address byte.
class TProtCfg {
 public:
  TProtCfg(RootKey root, std::string keyPath) : FRootKey(root), FKeyPath(std::move(keyPath)) {}

  std::int32_t GetCheckMode() const;
  bool SetCheckMode(std::int32_t value) const;
  bool GetDisableAddress() const;
  bool SetDisableAddress(bool value) const;

 private:
  RootKey FRootKey;
  std::string FKeyPath;
};

// The user's exchange log settings. A value that cannot be stored throws
// the NotStoredMessage with the reason.
class TLogCfg {
 public:
  TLogCfg() = default;

  std::string GetFileName() const;
  void SetFileName(const std::string& value) const;
  // Without a stored pattern: the locale's short date, a blank and its long
  // time, worked out afresh.
  std::string GetDateFormat() const;
  void SetDateFormat(const std::string& value) const;
  std::string GetReqMark() const;
  void SetReqMark(const std::string& value) const;
  std::string GetAnswMark() const;
  void SetAnswMark(const std::string& value) const;
  std::int32_t GetFlags() const;
  void SetFlags(std::int32_t value) const;
  std::int32_t GetWrapLimit() const;
  void SetWrapLimit(std::int32_t value) const;

 private:
  std::int32_t ReadIntValue(const std::string& name, std::int32_t def) const;
  void WriteIntValue(const std::string& name, std::int32_t value) const;
  std::string ReadStrValue(const std::string& name, const std::string& def) const;
  void WriteStrValue(const std::string& name, const std::string& value) const;

  RootKey FRootKey = RootKey::CurrentUser;
  std::string FKeyPath = kLogKey;
};

// What the user is told when settings were not stored, and why.
std::string NotStoredMessage(const std::string& why);

// The locale's default log date pattern.
std::string LocaleDatePattern();

// The helper window's serial number as the user's store keeps it: 0 when
// it keeps none; values above 65535 count with their low 16 bits.
std::uint32_t ReadStoredSerial();
// The parameter helper's serial number into the user's store; false when
// it could not be written (LastWriteProblem() says why).
bool WriteStoredSerial(std::uint32_t serial);
// Stores serial as the number to go on from, for one that read seen from
// the store last: where another terminal or run stored a higher number
// since, that one stays, so that no number is given out twice. The number
// the store holds afterwards; nullopt when it could not be written.
std::optional<std::uint32_t> StoreSerialAfter(std::uint32_t seen, std::uint32_t serial);

}  // namespace zterm
