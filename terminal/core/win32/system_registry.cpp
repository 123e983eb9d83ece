// The registry of Windows itself, through the wide-character API: names
// and texts are UTF-8 at the interface and UTF-16 in the registry, which
// compares names without regard to case and keeps the case they were made
// with, as the file store of Linux does.
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "registry.h"
#include "text_codec.h"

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
  ~Key() { Close(); }

  bool Open(HKEY base, const std::string& path, REGSAM access) {
    Close();
    return ::RegOpenKeyExW(base, Wide(path).c_str(), 0, access, &h_) == ERROR_SUCCESS;
  }

  bool Open(RootKey root, const std::string& path, REGSAM access) {
    const Place place = PlaceOf(root);
    return Open(place.base, place.prefix + path, access);
  }

  void Close() {
    if (h_) ::RegCloseKey(h_);
    h_ = nullptr;
  }

  HKEY get() const { return h_; }
  HKEY* out() { return &h_; }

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

using Undo = std::function<void()>;

std::string Where(RootKey root, const std::string& path) {
  const Place place = PlaceOf(root);
  return place.prefix + path;
}

std::string RootName(RootKey root) {
  return root == RootKey::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// Names the registry cannot hold, and texts that are not UTF-8, refuse the
// whole batch before anything is changed.
std::optional<std::string> BatchProblem(const RegBatch& batch) {
  for (const RegBatch::Step& step : batch.Steps()) {
    if (auto problem = KeyPathProblem(step.path)) return problem;
    for (const RegValue& v : step.values) {
      if (auto problem = ValueNameProblem(v.name)) return problem;
      const std::string_view text(reinterpret_cast<const char*>(v.data.data()), v.data.size());
      if (IsText(v.type) && !IsValidUtf8(text)) {
        return "текст значения «" + v.name + "» не в кодировке UTF-8";
      }
    }
  }
  return std::nullopt;
}

// A value as the registry holds it, to be put back as it was.
struct RawValue {
  std::wstring name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

std::optional<RawValue> ReadRaw(HKEY key, const std::wstring& name) {
  RawValue v{name, 0, {}};
  DWORD size = 0;
  if (::RegQueryValueExW(key, name.c_str(), nullptr, &v.type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  v.data.resize(size);
  if (::RegQueryValueExW(key, name.c_str(), nullptr, &v.type, v.data.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  v.data.resize(size);
  return v;
}

bool WriteRaw(HKEY key, const RawValue& v) {
  return ::RegSetValueExW(key, v.name.c_str(), 0, v.type, v.data.data(),
                          static_cast<DWORD>(v.data.size())) == ERROR_SUCCESS;
}

// A whole key below some parent: its values and subkeys, to be made again.
struct Tree {
  std::wstring name;
  std::vector<RawValue> values;
  std::vector<Tree> subkeys;
};

Tree Snapshot(HKEY key, std::wstring name) {
  Tree t{std::move(name), {}, {}};
  wchar_t buffer[16384];
  for (DWORD i = 0;; ++i) {
    DWORD length = 16384;
    if (::RegEnumValueW(key, i, buffer, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    if (auto v = ReadRaw(key, std::wstring(buffer, length))) t.values.push_back(std::move(*v));
  }
  for (DWORD i = 0;; ++i) {
    DWORD length = 256;
    if (::RegEnumKeyExW(key, i, buffer, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    HKEY sub = nullptr;
    const std::wstring subName(buffer, length);
    if (::RegOpenKeyExW(key, subName.c_str(), 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      t.subkeys.push_back(Snapshot(sub, subName));
      ::RegCloseKey(sub);
    }
  }
  return t;
}

void Restore(HKEY parent, const Tree& t) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(parent, t.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  for (const RawValue& v : t.values) WriteRaw(key, v);
  for (const Tree& sub : t.subkeys) Restore(key, sub);
  ::RegCloseKey(key);
}

// The first key of path that is missing, so that undoing a write can
// delete what it created; empty when the whole path is there.
std::string FirstMissing(HKEY base, const std::string& path) {
  std::string sofar;
  for (std::string_view part : PathParts(path)) {
    sofar += (sofar.empty() ? "" : "\\") + std::string(part);
    HKEY h = nullptr;
    if (::RegOpenKeyExW(base, Wide(sofar).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) {
      return sofar;
    }
    ::RegCloseKey(h);
  }
  return {};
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
      const std::vector<BYTE> data(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(size));
      values.push_back({Utf8(name.data(), length), type,
                        IsText(type) ? TextData(data) : Bytes(data.begin(), data.end())});
    }
    return values;
  }

  // The registry has no change of several keys as one, so each step keeps
  // what it replaces, and a step that fails undoes the steps before it in
  // reverse order: afterwards the root holds the whole batch or none of it
  // (a crash half-way can still leave a part).
  RegOutcome Apply(RootKey root, const RegBatch& batch) override {
    if (auto problem = BatchProblem(batch)) return {RegWrite::ValueNotSet, *problem};
    std::vector<Undo> undo;
    for (const RegBatch::Step& step : batch.Steps()) {
      RegOutcome outcome = Step(root, step, &undo);
      if (!outcome.Ok()) {
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) (*it)();
        return outcome;
      }
    }
    return {};
  }

  // The registry is always readable as a whole; a key it refuses shows as
  // missing.
  std::optional<std::string> Problem(RootKey) override { return std::nullopt; }

 private:
  static RegOutcome Step(RootKey root, const RegBatch::Step& step, std::vector<Undo>* undo) {
    const HKEY base = PlaceOf(root).base;
    const std::string where = Where(root, step.path);
    const std::string shown = RootName(root) + "\\" + step.path;
    switch (step.kind) {
      case RegBatch::Kind::SetValues:
        return SetValues(base, where, shown, step.values, undo);
      case RegBatch::Kind::DeleteValue:
        return DeleteValue(base, where, step.name, undo);
      case RegBatch::Kind::DeleteTree:
      case RegBatch::Kind::DeleteTreeIfAny:
        return DeleteTree(base, where, shown, step.kind == RegBatch::Kind::DeleteTreeIfAny, undo);
      case RegBatch::Kind::Expect:
        return Expect(base, where, step);
      case RegBatch::Kind::RequireKey:
      case RegBatch::Kind::RequireNoKey: {
        Key key;
        const bool wanted = step.kind == RegBatch::Kind::RequireKey;
        if (key.Open(base, where, KEY_READ) == wanted) return {};
        return {RegWrite::Changed, (wanted ? "нет ключа " : "есть ключ ") + shown};
      }
    }
    return {};
  }

  // The registry has no lock over several calls: the value is compared
  // just before the steps after it, which narrows the window another
  // program can change it in but cannot close it.
  static RegOutcome Expect(HKEY base, const std::string& where, const RegBatch::Step& step) {
    Key key;
    std::optional<RegValue> now;
    if (key.Open(base, where, KEY_READ)) {
      if (auto raw = ReadRaw(key.get(), Wide(step.name))) {
        now = RegValue{
            step.name, raw->type,
            IsText(raw->type) ? TextData(raw->data) : Bytes(raw->data.begin(), raw->data.end())};
      }
    }
    if (StillAsExpected(step, now ? &*now : nullptr)) return {};
    return {RegWrite::Changed, "значение «" + step.name + "» изменено"};
  }

  static RegOutcome SetValues(HKEY base, const std::string& where, const std::string& shown,
                              const std::vector<RegValue>& values, std::vector<Undo>* undo) {
    const std::string created = FirstMissing(base, where);
    Key key;
    if (::RegCreateKeyExW(base, Wide(where).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_READ | KEY_WRITE, nullptr, key.out(), nullptr) != ERROR_SUCCESS) {
      return {RegWrite::KeyUnavailable, "нет доступа к ключу " + shown};
    }
    if (!created.empty()) {
      undo->push_back([base, created] { ::RegDeleteTreeW(base, Wide(created).c_str()); });
    }
    for (const RegValue& value : values) {
      const std::wstring name = Wide(value.name);
      if (created.empty()) {
        const std::optional<RawValue> before = ReadRaw(key.get(), name);
        undo->push_back([base, where, name, before] {
          Key again;
          if (!again.Open(base, where, KEY_WRITE)) return;
          if (before) {
            WriteRaw(again.get(), *before);
          } else {
            ::RegDeleteValueW(again.get(), name.c_str());
          }
        });
      }
      const std::vector<BYTE> data = RegistryData(value);
      if (::RegSetValueExW(key.get(), name.c_str(), 0, value.type, data.data(),
                           static_cast<DWORD>(data.size())) != ERROR_SUCCESS) {
        return {RegWrite::ValueNotSet,
                "не удалось записать значение «" + value.name + "» в " + shown};
      }
    }
    return {};
  }

  static RegOutcome DeleteValue(HKEY base, const std::string& where, const std::string& name,
                                std::vector<Undo>* undo) {
    Key key;
    if (!key.Open(base, where, KEY_READ | KEY_WRITE)) return {};  // no key, no value: done
    const std::wstring wide = Wide(name);
    const std::optional<RawValue> before = ReadRaw(key.get(), wide);
    if (!before) return {};
    if (::RegDeleteValueW(key.get(), wide.c_str()) != ERROR_SUCCESS) {
      return {RegWrite::ValueNotSet, "не удалось удалить значение «" + name + "»"};
    }
    undo->push_back([base, where, before] {
      Key again;
      if (again.Open(base, where, KEY_WRITE)) WriteRaw(again.get(), *before);
    });
    return {};
  }

  static RegOutcome DeleteTree(HKEY base, const std::string& where, const std::string& shown,
                               bool ifAny, std::vector<Undo>* undo) {
    const auto parts = PathParts(where);
    if (parts.empty()) return {RegWrite::ValueNotSet, "корень хранилища нельзя удалить"};
    Key key;
    if (!key.Open(base, where, KEY_READ)) {
      if (ifAny) return {};
      return {RegWrite::KeyUnavailable, "нет ключа " + shown};
    }
    const std::string parent = where.substr(0, where.size() - parts.back().size());
    Tree saved = Snapshot(key.get(), Wide(std::string(parts.back())));
    key.Close();
    if (::RegDeleteTreeW(base, Wide(where).c_str()) != ERROR_SUCCESS) {
      return {RegWrite::ValueNotSet, "не удалось удалить ключ " + shown};
    }
    undo->push_back([base, parent, saved] {
      HKEY h = nullptr;
      if (::RegCreateKeyExW(base, Wide(parent).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS) {
        return;
      }
      Restore(h, saved);
      ::RegCloseKey(h);
    });
    return {};
  }
};

}  // namespace

Registry& SystemRegistry() {
  static SystemRegistryImpl registry;
  return registry;
}

// The root's key as regedit names it: the predefined key, or the key below
// it that the test's variable moved the root to.
std::string StoreFile(RootKey root) {
  const Place place = PlaceOf(root);
  const std::string base =
      place.base == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
  if (place.prefix.empty()) return base;
  return base + "\\" + place.prefix.substr(0, place.prefix.size() - 1);
}

}  // namespace zterm
