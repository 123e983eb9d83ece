// The registry stood in for by one Registry Editor file per root. Changes
// are atomic and durable: under an exclusive lock the file is read afresh,
// changed, written to a temporary file, synced and renamed over the old one,
// so a crash leaves the old or the new file and two writers never lose each
// other's changes. Readers need no lock: a rename is seen whole or not at
// all. A file that cannot be parsed is never overwritten.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "registry.h"
#include "text_codec.h"

namespace zterm {
namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : "";
}

std::string StorePath(RootKey root) {
  if (root == RootKey::LocalMachine) {
    const std::string set = Env("ZORVAN_MACHINE_STORE");
    return set.empty() ? "/var/lib/zorvan/HKEY_LOCAL_MACHINE.reg" : set;
  }
  const std::string set = Env("ZORVAN_USER_STORE");
  if (!set.empty()) return set;
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty()) config = Env("HOME") + "/.config";
  return config + "/zorvan/HKEY_CURRENT_USER.reg";
}

const char* RootName(RootKey root) {
  return root == RootKey::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// The machine-wide file is shared by the dialout group; the user's is his.
mode_t FileMode(RootKey root) { return root == RootKey::LocalMachine ? 0664 : 0600; }

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{};
  bool operator==(const Identity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

std::optional<std::string> ReadWhole(int fd) {
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
}

// A file exported on Windows is UTF-16 with a byte order mark.
std::optional<std::string> AsUtf8(const std::string& text) {
  if (text.size() >= 2 && text[0] == '\xFF' && text[1] == '\xFE') {
    return Utf16LeToUtf8(Bytes(text.begin() + 2, text.end()));
  }
  return text;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

class FileStore {
 public:
  explicit FileStore(RootKey root) : root_(root) {}

  // The tree as the file holds it now; nothing when the file is broken.
  const RegKeyNode* Tree() {
    path_ = StorePath(root_);
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
      problem_.reset();
      cached_ = RegKeyNode();
      identity_ = Identity{};
      return &*cached_;
    }
    const Identity now{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    if (cached_ && now == identity_ && cachedPath_ == path_) return &*cached_;
    if (Load()) {
      identity_ = now;
      cachedPath_ = path_;
      return &*cached_;
    }
    return nullptr;
  }

  const std::optional<std::string>& Problem() {
    Tree();
    return problem_;
  }

  // Runs change on the file's current tree under the lock and stores the
  // tree when change says ok. A broken file is left alone: unavailable.
  template <typename Status>
  Status Change(Status ok, Status unavailable, Status notStored,
                const std::function<Status(RegKeyNode&)>& change) {
    path_ = StorePath(root_);
    std::error_code ignored;
    fs::create_directories(fs::path(path_).parent_path(), ignored);
    const int lock =
        ::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, FileMode(root_));
    if (lock < 0) return unavailable;
    Status result = unavailable;
    if (::flock(lock, LOCK_EX) == 0) {
      std::optional<RegKeyNode> tree;
      if (::access(path_.c_str(), F_OK) != 0) {
        tree.emplace();
      } else if (Load()) {
        tree = std::move(cached_);
      }
      cached_.reset();
      if (tree) {
        result = change(*tree);
        if (result == ok && !Store(*tree)) result = notStored;
      }
    }
    ::close(lock);
    return result;
  }

 private:
  bool Load() {
    cached_.reset();
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      problem_ = "cannot read " + path_;
      return false;
    }
    const auto raw = ReadWhole(fd);
    ::close(fd);
    const auto text = raw ? AsUtf8(*raw) : std::nullopt;
    std::string error = "cannot be read";
    auto tree = text ? ParseRegFile(*text, RootName(root_), &error) : std::nullopt;
    if (!tree) {
      problem_ = path_ + ", " + error;
      return false;
    }
    problem_.reset();
    cached_ = std::move(tree);
    return true;
  }

  bool Store(const RegKeyNode& tree) {
    const std::string text = WriteRegFile(tree, RootName(root_));
    std::string temp = path_ + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    const bool written =
        ::fchmod(fd, FileMode(root_)) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temp.c_str(), path_.c_str()) != 0) {
      ::unlink(temp.c_str());
      return false;
    }
    const int dir =
        ::open(fs::path(path_).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return true;
  }

  RootKey root_;
  std::string path_;
  std::string cachedPath_;
  std::optional<RegKeyNode> cached_;
  Identity identity_;
  std::optional<std::string> problem_;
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

  RegWrite Write(RootKey root, const std::string& path,
                 const std::vector<RegValue>& values) override {
    return Store(root).Change<RegWrite>(RegWrite::Ok, RegWrite::KeyUnavailable,
                                        RegWrite::ValueNotSet, [&](RegKeyNode& tree) {
                                          RegKeyNode& key = tree.Make(path);
                                          for (const RegValue& v : values) key.SetValue(v);
                                          return RegWrite::Ok;
                                        });
  }

  RegDelete DeleteKey(RootKey root, const std::string& parent, const std::string& name) override {
    return Store(root).Change<RegDelete>(RegDelete::Ok, RegDelete::KeyUnavailable,
                                         RegDelete::Failed, [&](RegKeyNode& tree) {
                                           RegKeyNode* key = tree.Find(parent);
                                           if (!key) return RegDelete::KeyUnavailable;
                                           const RegKeyNode* victim = key->FindSubkey(name);
                                           if (!victim || !victim->Subkeys().empty()) {
                                             return RegDelete::Failed;
                                           }
                                           key->RemoveSubkey(name);
                                           return RegDelete::Ok;
                                         });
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

Registry& SystemRegistry() {
  static FileRegistry registry;
  return registry;
}

}  // namespace zterm
