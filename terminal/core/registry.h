#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reg_tree.h"

namespace zterm {

// The two roots the terminal uses, with the registry's handle values.
enum class RootKey : std::uint32_t {
  CurrentUser = 0x80000001u,
  LocalMachine = 0x80000002u,
};

struct RegRead {
  enum class Status { Ok, NoKey, NoValue };
  Status status = Status::NoKey;
  std::uint32_t type = 0;
  Bytes data;
};

enum class RegWrite {
  Ok,
  KeyUnavailable,  // the key can be neither opened nor created for writing
  ValueNotSet,     // the key was there but the value could not be stored
};

enum class RegDelete { Ok, KeyUnavailable, Failed };

// The registry the terminal keeps its settings and catalogue in. Every call
// stands alone: nothing stays open between calls.
class Registry {
 public:
  virtual ~Registry() = default;

  virtual bool KeyExists(RootKey root, const std::string& path) = 0;
  // The names of the key's direct subkeys, or nothing when it cannot be opened.
  virtual std::optional<std::vector<std::string>> Subkeys(RootKey root,
                                                          const std::string& path) = 0;
  virtual RegRead Read(RootKey root, const std::string& path, const std::string& name) = 0;
  // Every value of the key in one call, or nothing when it cannot be opened.
  virtual std::optional<std::vector<RegValue>> Values(RootKey root, const std::string& path) = 0;
  // Sets the values in one change, creating the key and the keys above it.
  virtual RegWrite Write(RootKey root, const std::string& path,
                         const std::vector<RegValue>& values) = 0;
  // Deletes the subkey name of parent, which must have no subkeys of its own.
  virtual RegDelete DeleteKey(RootKey root, const std::string& parent, const std::string& name) = 0;
  // Why the root's store cannot be read, if it cannot; reads then give
  // their defaults and writes fail until it is mended.
  virtual std::optional<std::string> Problem(RootKey root) = 0;
};

// The registry of this system: on Linux a Registry Editor file per root.
Registry& SystemRegistry();

}  // namespace zterm
