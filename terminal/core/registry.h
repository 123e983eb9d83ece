#pragma once

#include <cstdint>
#include <memory>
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
  KeyUnavailable,  // the store, or a key a step needs, cannot be opened or created
  ValueNotSet,     // the store was there but the change could not be stored
  Changed,         // the store no longer holds what the change was made against
};

// What a change came to; when it was refused, why, in words for the user
// that name the store's file.
struct RegOutcome {
  RegWrite status = RegWrite::Ok;
  std::string why;

  bool Ok() const { return status == RegWrite::Ok; }
};

// Several changes of one root made as one: the store holds all of them
// afterwards, or none. Steps run in the order they were added, each seeing
// what the steps before it did.
class RegBatch {
 public:
  enum class Kind {
    SetValues,
    DeleteValue,
    DeleteTree,
    DeleteTreeIfAny,
    Expect,
    RequireKey,
    RequireNoKey
  };
  struct Step {
    Kind kind;
    std::string path;
    std::vector<RegValue> values;  // SetValues; Expect: the value as it was, if it was there
    std::string name;              // DeleteValue, Expect
  };

  // Sets the values, replacing values of the same names whatever their
  // type, and creates the key and the keys above it.
  RegBatch& SetValues(std::string path, std::vector<RegValue> values);
  // Deletes one value; a value that is not there is no error.
  RegBatch& DeleteValue(std::string path, std::string name);
  // Deletes the key with everything below it; the key must be there.
  RegBatch& DeleteTree(std::string path);
  // The same for a key that may be missing.
  RegBatch& DeleteTreeIfAny(std::string path);
  // Changes nothing, but refuses the whole batch (RegWrite::Changed) unless
  // the key's value of that name is still `was` (type and data), or, with
  // nothing, still missing: a change made against what the user saw is not
  // laid over what someone else stored since.
  RegBatch& Expect(std::string path, std::string name, std::optional<RegValue> was);
  // The same unless the key is there, or unless it is not.
  RegBatch& RequireKey(std::string path);
  RegBatch& RequireNoKey(std::string path);

  const std::vector<Step>& Steps() const { return steps_; }
  bool Empty() const { return steps_.empty(); }

 private:
  std::vector<Step> steps_;
};

// Runs the steps on a tree, stopping at the first that cannot be made;
// the tree is then part-changed, so the caller drops it. Names are checked
// against the registry's limits first.
RegOutcome ApplyBatch(RegKeyNode& tree, const RegBatch& batch);
// Whether an Expect step holds for the value the key has now (nullptr: none).
bool StillAsExpected(const RegBatch::Step& step, const RegValue* now);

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
  // The key with everything below it, as one look at the store saw it, or
  // nothing when it cannot be opened; later changes of the store leave it
  // as it is. What reading the catalogue takes: one call rather than one
  // for each of up to 65,792 entries, every call making sure the store is
  // unchanged. This one copies the key through Subkeys and Values.
  virtual std::shared_ptr<const RegKeyNode> KeySnapshot(RootKey root, const std::string& path);
  // Makes the whole batch as one change, or nothing of it.
  virtual RegOutcome Apply(RootKey root, const RegBatch& batch) = 0;
  // Why the root's store cannot be read, if it cannot; reads then give
  // their defaults and writes fail until it is mended.
  virtual std::optional<std::string> Problem(RootKey root) = 0;

  // Sets the values in one change, creating the key and the keys above it.
  RegOutcome Write(RootKey root, const std::string& path, const std::vector<RegValue>& values);
};

// The registry of this system: on Linux a Registry Editor file per root.
Registry& SystemRegistry();

// Where the root's store is kept, for the user: on Linux the file
// SystemRegistry() reads (none, an empty name, when the user has no folder
// of settings: then his store reads as empty and a change fails, saying
// why), on Windows the registry's root.
std::string StoreFile(RootKey root);

// The machine-wide store's file on Linux when $ZORVAN_MACHINE_STORE names
// none.
inline constexpr char kMachineStoreFile[] = "/var/lib/zorvan/HKEY_LOCAL_MACHINE.reg";

}  // namespace zterm
