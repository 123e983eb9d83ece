#pragma once

#include <cstdint>
#include <string>

#include "registry.h"

namespace zterm {

// One value each call, read with a default or written with a result; the
// key is opened for the call alone and a write creates it and the keys
// above it.
std::int32_t ReadRegInt(RootKey root, const std::string& path, const std::string& name,
                        std::int32_t def);
std::string ReadRegStr(RootKey root, const std::string& path, const std::string& name,
                       const std::string& def);
bool ReadRegBool(RootKey root, const std::string& path, const std::string& name, bool def);

bool WriteRegInt(RootKey root, const std::string& path, const std::string& name,
                 std::int32_t value);
bool WriteRegStr(RootKey root, const std::string& path, const std::string& name,
                 const std::string& value);
bool WriteRegBool(RootKey root, const std::string& path, const std::string& name, bool value);
// Why the last of these writes that failed was refused, as the registry's
// last error tells it: the writers answer only true or false.
std::string LastWriteProblem();

// The value records the helpers write.
RegValue DwordValue(const std::string& name, std::int32_t value);
RegValue StringValue(const std::string& name, const std::string& value);

}  // namespace zterm
