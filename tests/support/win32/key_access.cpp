/*
 * Locks, rebuilds and deletes whole registry trees, each named by one string of root and path.
 * Split parts the name, and recursive helpers walk down from there. Locking puts a restrictive
 * access list on the keys, and deleting puts an open one back first. Making a tree volatile copies
 * it into memory, deletes it and creates it again. Failures are not reported to the caller.
 */
#include "key_access.h"

#include <windows.h>
// sddl.h after windows.h, whose macros it uses.
#include <sddl.h>

#include <utility>
#include <vector>

namespace testing_support {
namespace {

// Windows checks entries in order, so the deny entry must stand before the one that allows full
// access. Its mask leaves out WRITE_DAC, which lets SetTreeAccess open a locked key again and
// replace the list.
constexpr wchar_t kReadOnlyKey[] = L"D:(D;OICI;0x00010006;;;WD)(A;OICI;KA;;;WD)";
constexpr wchar_t kOpenKey[] = L"D:(A;OICI;KA;;;WD)";

// "HKEY_LOCAL_MACHINE\Software\A" gives that root and "Software\A"; a name without a backslash
// gives an empty path. Any other root is taken as HKEY_CURRENT_USER. Characters are widened one by
// one, so names must be ASCII.
std::pair<HKEY, std::wstring> Split(const std::string& key) {
  const std::size_t slash = key.find('\\');
  const HKEY base =
      key.substr(0, slash) == "HKEY_LOCAL_MACHINE" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  const std::string below = slash == std::string::npos ? "" : key.substr(slash + 1);
  return {base, std::wstring(below.begin(), below.end())};
}

std::vector<std::wstring> SubkeyNames(HKEY key) {
  std::vector<std::wstring> names;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    // The call overwrites length with the name's own length, so the buffer's size is set anew each
    // round.
    DWORD length = 256;
    if (::RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      return names;
    }
    names.emplace_back(name, length);
  }
}

// Windows carries a new access list down to the keys made afterwards only,
// so each key there already gets it too.
void SetTreeAccess(HKEY base, const std::wstring& path, const wchar_t* sddl) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(base, path.c_str(), 0, KEY_READ | WRITE_DAC, &key) != ERROR_SUCCESS) return;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                             nullptr)) {
    ::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
    ::LocalFree(descriptor);
  }
  // The handle keeps the rights it was opened with, so the subkeys can still be listed under the
  // new list.
  for (const std::wstring& sub : SubkeyNames(key)) SetTreeAccess(base, path + L"\\" + sub, sddl);
  ::RegCloseKey(key);
}

// A key's values and subkeys, to be made again.
struct Tree {
  std::wstring name;
  // Value name, then its registry type and raw bytes, so that data of whatever type goes back
  // unchanged.
  std::vector<std::pair<std::wstring, std::pair<DWORD, std::vector<BYTE>>>> values;
  std::vector<Tree> subkeys;
};

Tree Snapshot(HKEY base, const std::wstring& path, std::wstring name) {
  Tree tree{std::move(name), {}, {}};
  HKEY key = nullptr;
  if (::RegOpenKeyExW(base, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return tree;
  std::vector<wchar_t> valueName(16384);
  std::vector<BYTE> data(1 << 16);
  for (DWORD i = 0;; ++i) {
    DWORD length = static_cast<DWORD>(valueName.size());
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    if (::RegEnumValueW(key, i, valueName.data(), &length, nullptr, &type, data.data(), &size) !=
        ERROR_SUCCESS) {
      break;
    }
    tree.values.push_back({std::wstring(valueName.data(), length),
                           {type, std::vector<BYTE>(data.data(), data.data() + size)}});
  }
  for (const std::wstring& sub : SubkeyNames(key)) {
    tree.subkeys.push_back(Snapshot(base, path + L"\\" + sub, sub));
  }
  ::RegCloseKey(key);
  return tree;
}

// Creates the parent before its subkeys, because Windows refuses a non-volatile key under a
// volatile one but lets volatile keys nest.
void MakeVolatile(HKEY base, const std::wstring& path, const Tree& tree) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(base, path.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  for (const auto& [name, value] : tree.values) {
    ::RegSetValueExW(key, name.c_str(), 0, value.first, value.second.data(),
                     static_cast<DWORD>(value.second.size()));
  }
  ::RegCloseKey(key);
  for (const Tree& sub : tree.subkeys) MakeVolatile(base, path + L"\\" + sub.name, sub);
}

}  // namespace

unsigned long ThisProcessId() { return ::GetCurrentProcessId(); }

void MakeKeyTreeReadOnly(const std::string& name) {
  const auto [base, path] = Split(name);
  HKEY key = nullptr;
  if (::RegCreateKeyExW(base, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
    ::RegCloseKey(key);
  }
  SetTreeAccess(base, path, kReadOnlyKey);
}

void MakeKeyTreeVolatile(const std::string& name) {
  const auto [base, path] = Split(name);
  const Tree tree = Snapshot(base, path, {});
  // The old keys must go first: RegCreateKeyExW opens an existing key as it is and ignores the
  // volatile option.
  DeleteKeyTree(name);
  MakeVolatile(base, path, tree);
}

bool ReadOnlyKeysHold() {
  // Probed once per process, then remembered. Only Kept is locked, and the answer is true when
  // neither a new key below it nor its deletion gets through.
  static const bool hold = [] {
    const std::string probe =
        "HKEY_CURRENT_USER\\Software\\ZorvanTests\\probe-" + std::to_string(ThisProcessId());
    MakeKeyTreeReadOnly(probe + "\\Kept");
    const auto [base, path] = Split(probe);
    HKEY made = nullptr;
    const bool madeBelow = ::RegCreateKeyExW(base, (path + L"\\Kept\\New").c_str(), 0, nullptr,
                                             REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &made,
                                             nullptr) == ERROR_SUCCESS;
    if (made) ::RegCloseKey(made);
    const bool deleted = ::RegDeleteTreeW(base, (path + L"\\Kept").c_str()) == ERROR_SUCCESS;
    DeleteKeyTree(probe);
    return !madeBelow && !deleted;
  }();
  return hold;
}

void DeleteKeyTree(const std::string& name) {
  const auto [base, path] = Split(name);
  // A locked tree would refuse the deletion, so its keys are opened up first.
  SetTreeAccess(base, path, kOpenKey);
  ::RegDeleteTreeW(base, path.c_str());
}

}  // namespace testing_support
