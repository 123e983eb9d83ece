// The registry of Windows itself, through the wide-character API: names
// and texts are UTF-8 at the interface and UTF-16 in the registry, which
// compares names without regard to case and keeps the case they were made
// with, as the file store of Linux does.
#include <windows.h>

#include <cstdlib>
#include <map>

#include "registry.h"

namespace zterm {
namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                      nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr,
                        nullptr);
  return out;
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// A text value as the interface holds it: UTF-8 up to the first zero.
Bytes TextData(const std::vector<BYTE>& raw) {
  const auto* text = reinterpret_cast<const wchar_t*>(raw.data());
  std::size_t length = 0;
  while (length < raw.size() / 2 && text[length] != L'\0') ++length;
  const std::string utf8 = Utf8(text, length);
  return Bytes(utf8.begin(), utf8.end());
}

// A text value as the registry holds it: UTF-16 with its terminating zero.
std::vector<BYTE> RegistryData(const RegValue& value) {
  if (!IsText(value.type)) return std::vector<BYTE>(value.data.begin(), value.data.end());
  const std::wstring wide =
      Wide(std::string(reinterpret_cast<const char*>(value.data.data()), value.data.size()));
  const auto* bytes = reinterpret_cast<const BYTE*>(wide.c_str());
  return std::vector<BYTE>(bytes, bytes + (wide.size() + 1) * sizeof(wchar_t));
}

// Where a root lives: the predefined key, or the key that ZORVAN_MACHINE_STORE
// or ZORVAN_USER_STORE names (HKEY_CURRENT_USER\Software\...), as on Linux
// they name the store's file.
struct Place {
  HKEY base;
  std::string prefix;  // path below base, ending in a backslash, or empty
};

Place PlaceOf(RootKey root) {
  const bool machine = root == RootKey::LocalMachine;
  const char* moved = std::getenv(machine ? "ZORVAN_MACHINE_STORE" : "ZORVAN_USER_STORE");
  const HKEY predefined = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  if (!moved || !*moved) return {predefined, {}};
  const std::string text = moved;
  const std::size_t slash = text.find('\\');
  const std::string base = text.substr(0, slash);
  const std::string below = slash == std::string::npos ? "" : text.substr(slash + 1) + "\\";
  if (base == "HKEY_LOCAL_MACHINE") return {HKEY_LOCAL_MACHINE, below};
  if (base == "HKEY_CURRENT_USER") return {HKEY_CURRENT_USER, below};
  return {predefined, {}};
}

// One open key, closed when it goes.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (h_) ::RegCloseKey(h_);
  }

  bool Open(RootKey root, const std::string& path, REGSAM access) {
    const Place place = PlaceOf(root);
    return ::RegOpenKeyExW(place.base, Wide(place.prefix + path).c_str(), 0, access, &h_) ==
           ERROR_SUCCESS;
  }

  bool Create(RootKey root, const std::string& path) {
    const Place place = PlaceOf(root);
    return ::RegCreateKeyExW(place.base, Wide(place.prefix + path).c_str(), 0, nullptr,
                             REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &h_,
                             nullptr) == ERROR_SUCCESS;
  }

  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

// The longest subkey and value names and data of an open key.
struct KeyInfo {
  DWORD subkeys = 0, longestSubkey = 0, values = 0, longestName = 0, longestData = 0;
};

bool Info(HKEY key, KeyInfo* info) {
  return ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &info->subkeys, &info->longestSubkey,
                            nullptr, &info->values, &info->longestName, &info->longestData, nullptr,
                            nullptr) == ERROR_SUCCESS;
}

class SystemRegistryImpl final : public Registry {
 public:
  bool KeyExists(RootKey root, const std::string& path) override {
    Key key;
    return key.Open(root, path, KEY_READ);
  }

  std::optional<std::vector<std::string>> Subkeys(RootKey root, const std::string& path) override {
    Key key;
    KeyInfo info;
    if (!key.Open(root, path, KEY_READ) || !Info(key.get(), &info)) return std::nullopt;
    std::vector<std::string> names;
    std::wstring name(info.longestSubkey + 1, L'\0');
    for (DWORD i = 0;; ++i) {
      DWORD length = static_cast<DWORD>(name.size());
      const LONG r =
          ::RegEnumKeyExW(key.get(), i, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (r != ERROR_SUCCESS) break;
      names.push_back(Utf8(name.data(), length));
    }
    return names;
  }

  RegRead Read(RootKey root, const std::string& path, const std::string& name) override {
    Key key;
    if (!key.Open(root, path, KEY_READ)) return {RegRead::Status::NoKey, 0, {}};
    const std::wstring wideName = Wide(name);
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key.get(), wideName.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
      return {RegRead::Status::NoValue, 0, {}};
    }
    std::vector<BYTE> raw(size);
    if (::RegQueryValueExW(key.get(), wideName.c_str(), nullptr, &type, raw.data(), &size) !=
        ERROR_SUCCESS) {
      return {RegRead::Status::NoValue, 0, {}};
    }
    raw.resize(size);
    return {RegRead::Status::Ok, type,
            IsText(type) ? TextData(raw) : Bytes(raw.begin(), raw.end())};
  }

  std::optional<std::vector<RegValue>> Values(RootKey root, const std::string& path) override {
    Key key;
    KeyInfo info;
    if (!key.Open(root, path, KEY_READ) || !Info(key.get(), &info)) return std::nullopt;
    std::vector<RegValue> values;
    std::wstring name(info.longestName + 1, L'\0');
    std::vector<BYTE> raw(info.longestData);
    for (DWORD i = 0;; ++i) {
      DWORD length = static_cast<DWORD>(name.size());
      DWORD type = 0;
      DWORD size = static_cast<DWORD>(raw.size());
      const LONG r =
          ::RegEnumValueW(key.get(), i, name.data(), &length, nullptr, &type, raw.data(), &size);
      if (r != ERROR_SUCCESS) break;
      const std::vector<BYTE> data(raw.begin(), raw.begin() + size);
      values.push_back({Utf8(name.data(), length), type,
                        IsText(type) ? TextData(data) : Bytes(data.begin(), data.end())});
    }
    return values;
  }

  RegWrite Write(RootKey root, const std::string& path,
                 const std::vector<RegValue>& values) override {
    Key key;
    if (!key.Create(root, path)) return RegWrite::KeyUnavailable;
    for (const RegValue& value : values) {
      const std::vector<BYTE> data = RegistryData(value);
      if (::RegSetValueExW(key.get(), Wide(value.name).c_str(), 0, value.type, data.data(),
                           static_cast<DWORD>(data.size())) != ERROR_SUCCESS) {
        return RegWrite::ValueNotSet;
      }
    }
    return RegWrite::Ok;
  }

  RegDelete DeleteKey(RootKey root, const std::string& parent, const std::string& name) override {
    Key key;
    if (!key.Open(root, parent, KEY_READ | KEY_WRITE)) return RegDelete::KeyUnavailable;
    // Only a key without subkeys goes, as RegDeleteKey does on every
    // Windows (and as the file store does).
    Key victim;
    KeyInfo info;
    if (!victim.Open(root, parent + "\\" + name, KEY_READ) || !Info(victim.get(), &info) ||
        info.subkeys != 0) {
      return RegDelete::Failed;
    }
    return ::RegDeleteKeyW(key.get(), Wide(name).c_str()) == ERROR_SUCCESS ? RegDelete::Ok
                                                                           : RegDelete::Failed;
  }

  // The registry is always readable as a whole; a key it refuses shows as
  // missing.
  std::optional<std::string> Problem(RootKey) override { return std::nullopt; }
};

}  // namespace

Registry& SystemRegistry() {
  static SystemRegistryImpl registry;
  return registry;
}

}  // namespace zterm
