#pragma once

#include <functional>
#include <string>
#include <vector>

#include "key_access.h"

namespace testing_support {

// The ways a store (a key named as regedit names it) is found that a
// change making a key cannot be stored in. Each makes the store so; it
// stays readable.
struct UnwritableStore {
  const char* what;
  std::function<void(const std::string& store)> make;
};

// A store the user may read but not write: HKEY_LOCAL_MACHINE as a user
// who is no administrator finds it.
inline UnwritableStore ReadOnlyStore() {
  return {"no right to write its keys", MakeKeyTreeReadOnly};
}

// Whether a read-only store also keeps keys from being made or deleted in
// it (not under Wine, which checks only the keys opened for writing).
inline bool ReadOnlyStoresHold() { return ReadOnlyKeysHold(); }

// The registry has no files to break. A store kept in memory only refuses
// every lasting key, also under Wine; a read-only store counts where this
// registry keeps it read-only whole.
inline std::vector<UnwritableStore> UnwritableStores() {
  std::vector<UnwritableStore> ways{{"kept in memory only", MakeKeyTreeVolatile}};
  if (ReadOnlyKeysHold()) ways.push_back(ReadOnlyStore());
  return ways;
}

}  // namespace testing_support
