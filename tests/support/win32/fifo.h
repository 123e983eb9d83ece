#pragma once

#include <string>

namespace testing_support {

// Windows' pipes are no files in a folder: no file a user picks is a FIFO.
inline constexpr bool kFilesCanBeFifos = false;

inline bool MakeFifo(const std::string&) { return false; }

inline void KnockOnFifo(const std::string&) {}

}  // namespace testing_support
