#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hex_text.h"

namespace zterm {

// Registry value types, with the numbers the registry gives them.
enum RegType : std::uint32_t {
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
};

// One value: strings hold UTF-8 text without a terminator, a REG_DWORD its
// four bytes little-endian, other types their raw bytes.
struct RegValue {
  std::string name;  // empty: the key's default value
  std::uint32_t type = kRegSz;
  Bytes data;
};

// Names compare without regard to (ASCII) case and keep the case they were
// made with.
bool SameName(std::string_view a, std::string_view b);

// A REG_DWORD's four bytes, low byte first, and the number they hold.
Bytes DwordData(std::uint32_t value);
std::int32_t DwordOf(const Bytes& data);

// One key of a registry tree, its values in the order they were made and
// its subkeys in name order.
class RegKeyNode {
 public:
  explicit RegKeyNode(std::string name = {}) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  const std::vector<RegValue>& Values() const { return values_; }
  const std::vector<std::unique_ptr<RegKeyNode>>& Subkeys() const { return subkeys_; }

  const RegValue* FindValue(std::string_view name) const;
  void SetValue(RegValue value);
  bool RemoveValue(std::string_view name);

  RegKeyNode* FindSubkey(std::string_view name) const;
  RegKeyNode& AddSubkey(std::string_view name);  // the existing one if there is one
  bool RemoveSubkey(std::string_view name);

  // The key at a backslash-separated path below this one.
  const RegKeyNode* Find(std::string_view path) const;
  RegKeyNode* Find(std::string_view path);
  RegKeyNode& Make(std::string_view path);

 private:
  // Where the value of that name is in values_, if it is there.
  std::optional<std::size_t> ValuePosition(std::string_view name) const;
  void IndexValues();

  std::string name_;
  std::vector<RegValue> values_;
  // Position of each value by its name in lower case, made only for a key
  // with kIndexedFrom values or more: a key may hold thousands, but most
  // hold a few, and a map for each of 65,792 catalogue keys cost more to
  // build than a look along three values ever saves. Held by pointer, so
  // that the keys without one are the smaller.
  static constexpr std::size_t kIndexedFrom = 9;
  std::unique_ptr<std::unordered_map<std::string, std::size_t>> valueIndex_;
  std::vector<std::unique_ptr<RegKeyNode>> subkeys_;
};

// The parts of a backslash-separated key path; empty parts are dropped.
std::vector<std::string_view> PathParts(std::string_view path);

// The registry's own limits, which the store keeps too: a file or a path
// beyond them would cost the store far more than it is worth (a path
// thousands of keys deep takes megabytes to write and a deep stack to free).
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxKeyDepth = 512;
inline constexpr std::size_t kMaxValueNameLength = 16383;

// Why a name or a key path cannot be stored, or nothing when it can. A
// name must be UTF-8 without CR, LF or zero (the file has no form for them:
// a name with a line break would break the file for every later read) and
// within its length; a key name is not empty.
std::optional<std::string> KeyNameProblem(std::string_view name);
std::optional<std::string> ValueNameProblem(std::string_view name);
std::optional<std::string> KeyPathProblem(std::string_view path);

// A registry file in the Registry Editor export format: the tree under the
// root named rootName (HKEY_LOCAL_MACHINE...). Parse gives nothing and
// explains in error for a text it cannot read whole.
std::optional<RegKeyNode> ParseRegFile(std::string_view text, std::string_view rootName,
                                       std::string* error);
std::string WriteRegFile(const RegKeyNode& root, std::string_view rootName);

}  // namespace zterm
