#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "key_access.h"

namespace testing_support {

// The ways a store (a key named as regedit names it) is found that no
// change can be stored in. Each makes the store so; it stays readable.
struct UnwritableStore {
  const char* what;
  std::function<void(const std::string& store)> make;
};

// A store the user may read but not write: HKEY_LOCAL_MACHINE as a user
// who is no administrator finds it.
inline UnwritableStore ReadOnlyStore() {
  return {"no right to write its keys", [](const std::string& store) {
            const auto [base, path] = SplitKeyName(store);
            HKEY key = nullptr;
            if (::RegCreateKeyExW(base, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                                  nullptr, &key, nullptr) == ERROR_SUCCESS) {
              ::RegCloseKey(key);
            }
            SetTreeAccess(base, path, kReadOnlyKey);
          }};
}

// The registry has no files to break: a key it refuses is the one way.
inline std::vector<UnwritableStore> UnwritableStores() { return {ReadOnlyStore()}; }

}  // namespace testing_support
