#pragma once

#include <sddl.h>
#include <windows.h>

#include <string>

namespace testing_support {

// Who may do what with a key, in the security descriptor language.
// Everyone may read; nobody may set a value, make a subkey or delete.
inline constexpr wchar_t kReadOnlyKey[] = L"D:(D;OICI;0x00010006;;;WD)(A;OICI;KA;;;WD)";
inline constexpr wchar_t kOpenKey[] = L"D:(A;OICI;KA;;;WD)";

// A key named as regedit names it (HKEY_CURRENT_USER\Software\...): its
// predefined base and the path below it.
inline std::pair<HKEY, std::wstring> SplitKeyName(const std::string& name) {
  const std::size_t slash = name.find('\\');
  const HKEY base =
      name.substr(0, slash) == "HKEY_LOCAL_MACHINE" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  const std::string below = slash == std::string::npos ? "" : name.substr(slash + 1);
  return {base, std::wstring(below.begin(), below.end())};
}

// Gives the key at path and every key below it the access of sddl. Windows
// carries a new access list down to the keys made afterwards only, so each
// key there already gets it too.
inline void SetTreeAccess(HKEY base, const std::wstring& path, const wchar_t* sddl) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(base, path.c_str(), 0, KEY_READ | WRITE_DAC, &key) != ERROR_SUCCESS) return;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                             nullptr)) {
    ::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
    ::LocalFree(descriptor);
  }
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = 256;
    if (::RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    SetTreeAccess(base, path + L"\\" + std::wstring(name, length), sddl);
  }
  ::RegCloseKey(key);
}

// Deletes the key at path with everything below it, whatever its access.
inline void DeleteKeyTree(HKEY base, const std::wstring& path) {
  SetTreeAccess(base, path, kOpenKey);
  ::RegDeleteTreeW(base, path.c_str());
}

}  // namespace testing_support
