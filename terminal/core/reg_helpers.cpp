/*
 * Reads and writes single registry values through SystemRegistry(), turning its typed bytes into
 * integers, strings and booleans. Reads fall back to the caller's default when the value is
 * unavailable or has another type. Writes go through one function that keeps the reason of a
 * failure for LastWriteProblem().
 */
#include "reg_helpers.h"

namespace zterm {
namespace {

std::optional<std::int32_t> StoredInt(RootKey root, const std::string& path,
                                      const std::string& name) {
  const RegRead r = SystemRegistry().Read(root, path, name);
  // The size check must come before DwordOf, which reads four bytes unconditionally.
  if (r.status != RegRead::Status::Ok || r.type != kRegDword || r.data.size() != 4) return {};
  return DwordOf(r.data);
}

std::string& LastProblem() {
  static std::string why;
  return why;
}

bool Write(RootKey root, const std::string& path, RegValue value) {
  RegOutcome written = SystemRegistry().Write(root, path, {std::move(value)});
  // A later success leaves this text in place, so it means something only right after a write
  // returned false.
  if (!written.Ok()) LastProblem() = std::move(written.why);
  return written.Ok();
}

}  // namespace

std::string LastWriteProblem() { return LastProblem(); }

RegValue DwordValue(const std::string& name, std::int32_t value) {
  // The cast keeps the bits: -1 is stored as ff ff ff ff, and DwordOf gives -1 back.
  return RegValue{name, kRegDword, DwordData(static_cast<std::uint32_t>(value))};
}

RegValue StringValue(const std::string& name, const std::string& value) {
  return RegValue{name, kRegSz, Bytes(value.begin(), value.end())};
}

std::int32_t ReadRegInt(RootKey root, const std::string& path, const std::string& name,
                        std::int32_t def) {
  return StoredInt(root, path, name).value_or(def);
}

std::string ReadRegStr(RootKey root, const std::string& path, const std::string& name,
                       const std::string& def) {
  const RegRead r = SystemRegistry().Read(root, path, name);
  if (r.status != RegRead::Status::Ok || (r.type != kRegSz && r.type != kRegExpandSz)) return def;
  const std::string text(r.data.begin(), r.data.end());
  // Text ends at the first zero byte, if there is one: "ab\0cd" reads as "ab".
  return text.substr(0, text.find('\0'));
}

bool ReadRegBool(RootKey root, const std::string& path, const std::string& name, bool def) {
  const auto stored = StoredInt(root, path, name);
  // Any nonzero number counts as true, so a stored 2 does too.
  return stored ? *stored != 0 : def;
}

bool WriteRegInt(RootKey root, const std::string& path, const std::string& name,
                 std::int32_t value) {
  return Write(root, path, DwordValue(name, value));
}

bool WriteRegStr(RootKey root, const std::string& path, const std::string& name,
                 const std::string& value) {
  return Write(root, path, StringValue(name, value));
}

bool WriteRegBool(RootKey root, const std::string& path, const std::string& name, bool value) {
  return Write(root, path, DwordValue(name, value ? 1 : 0));
}

}  // namespace zterm
