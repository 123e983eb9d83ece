// The registry stood in for by one Registry Editor file per root. Changes
// are atomic and durable: under an exclusive lock the file is read afresh,
// changed, written to a temporary file, synced and renamed over the old one,
// so a crash leaves the old or the new file and two writers never lose each
// other's changes. Readers need no lock: a rename is seen whole or not at
// all. A file that cannot be parsed is never overwritten.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "registry.h"
#include "store_file.h"
#include "text_codec.h"
#include "user_folder.h"

namespace zterm {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : "";
}

const char* RootName(RootKey root) {
  return root == RootKey::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// The machine-wide file is shared by the dialout group; the user's is his.
mode_t FileMode(RootKey root) { return root == RootKey::LocalMachine ? 0664 : 0600; }

// The user's store when he has no folder of settings: nowhere. It reads as
// empty, as a store not yet written does, and a change fails saying why.
const std::string kNoUserStore =
    std::string("хранилище пользователя негде держать: ") + ostrel::kNoUserConfigFolder;

// A file exported on Windows is UTF-16 with a byte order mark; it becomes
// UTF-8 in converted. Any other text is taken as it is, without a copy.
std::optional<std::string_view> AsUtf8(std::string_view text, std::string& converted) {
  if (text.size() >= 2 && text[0] == '\xFF' && text[1] == '\xFE') {
    auto utf8 = Utf16LeToUtf8(Bytes(text.begin() + 2, text.end()));
    if (!utf8) return std::nullopt;
    converted = std::move(*utf8);
    return converted;
  }
  return text;
}

// What one state of a store file came to: its tree, or why there is none.
struct Verdict {
  std::string path;
  FileIdentity identity;
  // Shared with the snapshots taken of it, which may outlive the verdict.
  std::shared_ptr<RegKeyNode> tree;
  std::string problem;
};

// Reads and parses the file at path (resolved); shown names the file for
// the user as it was given.
Verdict Judge(const std::string& path, const std::string& shown, RootKey root,
              struct stat* st = nullptr) {
  Verdict v;
  v.path = path;
  StoreFileRead file = ReadStoreFile(path);
  if (st) *st = file.st;
  if (file.status == StoreFileRead::Status::Missing) {
    v.tree = std::make_shared<RegKeyNode>();
    return v;
  }
  v.identity = IdentityOf(file.st);
  if (file.status == StoreFileRead::Status::Refused) {
    v.problem = shown + ": " + file.why;
    return v;
  }
  std::string converted;
  const auto text = AsUtf8(file.text.View(), converted);
  std::string error = "текст UTF-16 с ошибками";
  auto parsed = text ? ParseRegFile(*text, RootName(root), &error) : std::nullopt;
  if (parsed) {
    v.tree = std::make_shared<RegKeyNode>(std::move(*parsed));
  } else {
    v.problem = shown + ", " + error;
  }
  return v;
}

class FileStore {
 public:
  explicit FileStore(RootKey root) : root_(root) {}

  // The tree as the file holds it now; nothing when the file is refused.
  // The verdict holds until the file changes: a broken file is not parsed
  // again on every read.
  std::shared_ptr<const RegKeyNode> SharedTree() {
    const std::string shown = StoreFile(root_);
    // No folder, no file: read as a store nobody has written yet.
    if (shown.empty()) {
      verdict_.emplace();
      verdict_->tree = std::make_shared<RegKeyNode>();
      return verdict_->tree;
    }
    std::string path;
    const FileIdentity now = StoreIdentity(shown, &path);
    if (!verdict_ || verdict_->path != path || !(now == verdict_->identity)) {
      verdict_ = Judge(path, shown, root_);
    }
    return verdict_->tree;
  }

  const RegKeyNode* Tree() { return SharedTree().get(); }

  std::optional<std::string> Problem() {
    if (Tree()) return std::nullopt;
    return verdict_->problem;
  }

  // Makes the batch on the file's current tree under the lock. A broken
  // file is left alone.
  RegOutcome Change(const RegBatch& batch) {
    const std::string shown = StoreFile(root_);
    if (shown.empty()) return {RegWrite::KeyUnavailable, kNoUserStore};
    if (auto problem = UntrustedLink(shown))
      return {RegWrite::KeyUnavailable, "хранилище " + shown + ": " + *problem};
    const std::string path = ResolvedStorePath(shown);
    // No lock file is made beside what is no store (a link to a device).
    if (auto problem = KindProblem(path))
      return {RegWrite::KeyUnavailable, "хранилище " + shown + ": " + *problem};
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::string why;
    const auto lock = StoreLock::Take(path, FileMode(root_), &why);
    if (!lock)
      return {RegWrite::KeyUnavailable, "хранилище " + shown + " заблокировать нельзя: " + why};
    ClearStaleTemporaries(path);
    verdict_.reset();
    struct stat st {};
    Verdict now = Judge(path, shown, root_, &st);
    if (!now.tree) return {RegWrite::KeyUnavailable, "хранилище " + now.problem};
    const bool existed = now.identity.exists;
    if (existed) {
      if (auto problem = ReplaceProblem(path, st)) {
        return {RegWrite::KeyUnavailable, "хранилище " + shown + ": " + *problem};
      }
    }
    RegOutcome outcome = ApplyBatch(*now.tree, batch);
    if (!outcome.Ok()) {
      outcome.why = "хранилище " + shown + ": " + outcome.why;
      return outcome;
    }
    const std::string text = WriteRegFile(*now.tree, RootName(root_));
    // A file too big to read back would break the store for good.
    if (static_cast<off_t>(text.size()) > kMaxStoreFileSize) {
      return {RegWrite::ValueNotSet, "хранилище " + shown + " стало бы больше " +
                                         std::to_string(kMaxStoreFileSize >> 20) + " МиБ"};
    }
    if (!ReplaceStoreFile(path, text, existed ? &st : nullptr, FileMode(root_), &why)) {
      return {RegWrite::ValueNotSet, "хранилище " + shown + ": " + why};
    }
    return {};
  }

 private:
  RootKey root_;
  std::optional<Verdict> verdict_;
};

class FileRegistry final : public Registry {
 public:
  bool KeyExists(RootKey root, const std::string& path) override {
    const RegKeyNode* tree = Store(root).Tree();
    return tree && tree->Find(path);
  }

  std::optional<std::vector<std::string>> Subkeys(RootKey root, const std::string& path) override {
    const RegKeyNode* tree = Store(root).Tree();
    const RegKeyNode* key = tree ? tree->Find(path) : nullptr;
    if (!key) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& sub : key->Subkeys()) names.push_back(sub->Name());
    return names;
  }

  RegRead Read(RootKey root, const std::string& path, const std::string& name) override {
    const RegKeyNode* tree = Store(root).Tree();
    const RegKeyNode* key = tree ? tree->Find(path) : nullptr;
    if (!key) return {RegRead::Status::NoKey, 0, {}};
    const RegValue* value = key->FindValue(name);
    if (!value) return {RegRead::Status::NoValue, 0, {}};
    return {RegRead::Status::Ok, value->type, value->data};
  }

  std::optional<std::vector<RegValue>> Values(RootKey root, const std::string& path) override {
    const RegKeyNode* tree = Store(root).Tree();
    const RegKeyNode* key = tree ? tree->Find(path) : nullptr;
    if (!key) return std::nullopt;
    return key->Values();
  }

  // The parsed tree itself, not a copy: nothing changes it once parsed
  // (a change parses the file afresh), and the snapshot keeps it alive.
  std::shared_ptr<const RegKeyNode> KeySnapshot(RootKey root, const std::string& path) override {
    std::shared_ptr<const RegKeyNode> tree = Store(root).SharedTree();
    const RegKeyNode* key = tree ? tree->Find(path) : nullptr;
    if (!key) return nullptr;
    return {std::move(tree), key};
  }

  RegOutcome Apply(RootKey root, const RegBatch& batch) override {
    return Store(root).Change(batch);
  }

  std::optional<std::string> Problem(RootKey root) override { return Store(root).Problem(); }

 private:
  FileStore& Store(RootKey root) {
    auto it = stores_.find(root);
    if (it == stores_.end()) it = stores_.emplace(root, FileStore(root)).first;
    return it->second;
  }

  std::map<RootKey, FileStore> stores_;
};

}  // namespace

std::string StoreFile(RootKey root) {
  if (root == RootKey::LocalMachine) {
    const std::string set = Env("ZORVAN_MACHINE_STORE");
    return set.empty() ? kMachineStoreFile : set;
  }
  const std::string set = Env("ZORVAN_USER_STORE");
  if (!set.empty()) return set;
  const std::string config = ostrel::UserConfigFolder();
  return config.empty() ? config : config + "/zorvan/HKEY_CURRENT_USER.reg";
}

Registry& SystemRegistry() {
  static FileRegistry registry;
  return registry;
}

}  // namespace zterm
