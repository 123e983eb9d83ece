#include "store_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace zterm {
namespace {

constexpr int kMaxLinks = 40;
constexpr char kTempChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Temporaries are <store>.tmp-XXXXXX: a name no person gives a copy of
// the store, so that clearing them never takes a user's own file.
constexpr char kTempMark[] = ".tmp-";
constexpr std::size_t kTempSuffix = 6;  // as mkstemp makes them

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "папка, а не файл";
  if (S_ISFIFO(mode)) return "канал (FIFO), а не обычный файл";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "устройство, а не обычный файл";
  if (S_ISLNK(mode)) return "символическая ссылка, а не обычный файл";
  return "не обычный файл";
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

std::string TempName(const std::string& path) {
  static std::mt19937 random{std::random_device{}()};
  std::string name = path + kTempMark;
  for (std::size_t i = 0; i < kTempSuffix; ++i)
    name += kTempChars[random() % (sizeof kTempChars - 1)];
  return name;
}

bool IsTempName(const std::string& name, const std::string& base) {
  const std::string prefix = base + kTempMark;
  return name.size() == prefix.size() + kTempSuffix && name.starts_with(prefix) &&
         name.find_first_not_of(kTempChars, prefix.size()) == std::string::npos;
}

// A file for the new contents: unnamed (O_TMPFILE) where the file system
// has it, so that a writer killed before it is done leaves nothing behind;
// named otherwise, and then cleared by the next writer.
struct TempFile {
  int fd = -1;
  bool unnamed = false;
  std::string name;  // the named one's
};

TempFile MakeTemp(const std::string& path) {
  TempFile temp;
  temp.fd = ::open(Folder(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (temp.fd >= 0 && ::access("/proc/self/fd", X_OK) == 0) {
    temp.unnamed = true;
    return temp;
  }
  if (temp.fd >= 0) ::close(temp.fd);
  temp.name = path + kTempMark + "XXXXXX";
  temp.fd = ::mkstemp(temp.name.data());
  if (temp.fd >= 0) ::fcntl(temp.fd, F_SETFD, FD_CLOEXEC);
  return temp;
}

// Gives the unnamed file a temporary name beside the store, to be renamed
// over it: there is no call that links a file over an existing name.
bool NameTemp(TempFile& temp, const std::string& path) {
  if (!temp.unnamed) return true;
  const std::string self = "/proc/self/fd/" + std::to_string(temp.fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TempName(path);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp.name = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// The mode, group and (for root) owner the replaced file had.
bool TakeOver(int fd, const struct stat* old, mode_t newMode, std::string* why) {
  if (::fchmod(fd, old ? old->st_mode & 07777 : newMode) != 0) {
    *why = "права нового файла не задать: " + ErrorText(errno);
    return false;
  }
  if (!old) return true;
  const uid_t owner = ::geteuid() == 0 ? old->st_uid : static_cast<uid_t>(-1);
  if (::fchown(fd, owner, old->st_gid) == 0) return true;
  struct stat now {};
  // A group the file has already (a setgid folder) needs no change; losing
  // it would lock the group's other users out of a shared store.
  if (::fstat(fd, &now) == 0 && now.st_gid == old->st_gid) return true;
  *why = "группу файла не сохранить: " + ErrorText(errno);
  return false;
}

void SyncFolder(const std::string& path) {
  const int dir = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

}  // namespace

std::string ErrorText(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "нет права доступа";
    case ENOSPC:
    case EDQUOT:
      return "нет места на диске";
    case EROFS:
      return "файловая система только для чтения";
    case ENOENT:
      return "нет такого файла или папки";
    case ELOOP:
      return "символическая ссылка";
    default:
      return std::strerror(error);
  }
}

bool FileIdentity::operator==(const FileIdentity& o) const {
  return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
         SameTime(mtime, o.mtime) && SameTime(ctime, o.ctime);
}

FileIdentity IdentityOf(const struct stat& st) {
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

FileIdentity StoreIdentity(const std::string& path, std::string* resolved) {
  struct stat st {};
  *resolved = path;
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (!S_ISLNK(st.st_mode)) return IdentityOf(st);
  *resolved = ResolvedStorePath(path);
  return ::stat(resolved->c_str(), &st) == 0 ? IdentityOf(st) : FileIdentity{};
}

std::string ResolvedStorePath(const std::string& path) {
  std::string resolved = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st {};
    if (::lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(resolved.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) break;
    target.resize(static_cast<std::size_t>(n));
    resolved = target[0] == '/' ? target : Folder(resolved) + "/" + target;
  }
  return resolved;
}

// The kernel follows a link in a sticky folder that everyone may write only
// when the link belongs to the follower or to the folder's owner
// (protected_symlinks); the same rule holds here for every folder that
// someone else may write, sticky or not: the group's shared store folder
// too, where another member could otherwise plant a link and have root's
// next write replace whatever file it names.
std::optional<std::string> UntrustedLink(const std::string& path) {
  const uid_t writer = ::geteuid();
  std::string at = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat link {};
    if (::lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return std::nullopt;
    const std::string folder = Folder(at);
    struct stat owner {};
    if (::stat(folder.c_str(), &owner) != 0) return std::nullopt;
    const bool othersMayWrite =
        (owner.st_mode & (S_IWGRP | S_IWOTH)) != 0 || owner.st_uid != writer;
    if (othersMayWrite && link.st_uid != writer && link.st_uid != owner.st_uid) {
      const passwd* pw = ::getpwuid(link.st_uid);
      return "ссылка " + at + " принадлежит пользователю " +
             (pw ? std::string(pw->pw_name) : std::to_string(link.st_uid)) + ", а в папку " +
             folder + " пишут и другие: через чужую ссылку в общей папке не записываем";
    }
    std::string target(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    at = target[0] == '/' ? target : folder + "/" + target;
  }
  return std::nullopt;
}

void StoreText::Reserve(std::size_t capacity) {
  auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
  size_ = std::min(size_, capacity);
  if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = capacity;
}

StoreFileRead ReadStoreFile(const std::string& path) {
  StoreFileRead r;
  // Without O_NONBLOCK opening a FIFO would wait for a writer for ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return r;
    r.status = StoreFileRead::Status::Refused;
    r.why = "не прочесть: " + ErrorText(errno);
    return r;
  }
  r.status = StoreFileRead::Status::Refused;
  if (::fstat(fd, &r.st) != 0) {
    r.why = "не прочесть: " + ErrorText(errno);
  } else if (!S_ISREG(r.st.st_mode)) {
    r.why = FileKind(r.st.st_mode);
  } else if (r.st.st_size > kMaxStoreFileSize) {
    r.why = "файл больше " + std::to_string(kMaxStoreFileSize >> 20) + " МиБ";
  } else {
    r.text.Reserve(static_cast<std::size_t>(r.st.st_size) + 1);
    std::size_t done = 0;
    for (;;) {
      const ssize_t n = ::read(fd, r.text.Data() + done, r.text.Capacity() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0) r.why = "не прочесть: " + ErrorText(errno);
        break;
      }
      done += static_cast<std::size_t>(n);
      r.text.SetSize(done);
      if (done == r.text.Capacity()) {
        if (static_cast<off_t>(done) > kMaxStoreFileSize) {
          r.why = "файл больше " + std::to_string(kMaxStoreFileSize >> 20) + " МиБ";
          break;
        }
        r.text.Reserve(done * 2);  // it grew while being read
      }
    }
    if (r.why.empty()) r.status = StoreFileRead::Status::Read;
  }
  ::close(fd);
  if (r.status != StoreFileRead::Status::Read) r.text = StoreText();
  return r;
}

std::optional<std::string> KindProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
  return FileKind(st.st_mode);
}

std::optional<StoreLock> StoreLock::Take(const std::string& storePath, mode_t mode,
                                         std::string* why) {
  const std::string path = storePath + ".lock";
  // The lock folder may be shared: never follow a planted link, never
  // block on a FIFO, and change the mode only of a file made here. The
  // lock is taken through a descriptor open for reading, so a lock file
  // someone else made serves every user who may read it.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, mode);
  if (fd >= 0) {
    // The umask must not take the group's right away: group-writable
    // stays so in a shared folder.
    ::fchmod(fd, mode);
  } else if (errno == EEXIST) {
    fd = ::open(path.c_str(), kFlags);
  }
  if (fd < 0) {
    *why = path + ": " + ErrorText(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = path + ": " + FileKind(st.st_mode);
    ::close(fd);
    return std::nullopt;
  }
  // A writer holds the lock for a moment. The wait blocks: waking up now
  // and then to try again lets a busy writer take the lock back each time
  // and starve the other.
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return StoreLock(fd);
  *why = path + ": " + ErrorText(errno);
  ::close(fd);
  return std::nullopt;
}

StoreLock::~StoreLock() {
  if (fd_ >= 0) ::close(fd_);
}

void ClearStaleTemporaries(const std::string& storePath) {
  const std::string folder = Folder(storePath);
  const std::string base = BaseName(storePath);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsTempName(name, base)) continue;
    struct stat st {};
    const std::string path = folder + "/" + name;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
  ::closedir(dir);
}

std::optional<std::string> ReplaceProblem(const std::string& path, const struct stat& old) {
  // Root may write anything, but a store nobody may write was made so on
  // purpose.
  if ((old.st_mode & 0222) == 0 || (::access(path.c_str(), W_OK) != 0 && errno == EACCES)) {
    return std::string("файл только для чтения");
  }
  return std::nullopt;
}

bool ReplaceStoreFile(const std::string& path, const std::string& text, const struct stat* old,
                      mode_t newMode, std::string* why) {
  TempFile temp = MakeTemp(path);
  if (temp.fd < 0) {
    *why = "новый файл не создать в " + Folder(path) + ": " + ErrorText(errno);
    return false;
  }
  bool done = TakeOver(temp.fd, old, newMode, why);
  if (done && !(WriteAll(temp.fd, text) && ::fsync(temp.fd) == 0)) {
    *why = "не записать: " + ErrorText(errno);
    done = false;
  }
  if (done && !NameTemp(temp, path)) {
    *why = "не записать: " + ErrorText(errno);
    done = false;
  }
  ::close(temp.fd);
  if (done && ::rename(temp.name.c_str(), path.c_str()) != 0) {
    *why = "не заменить файл: " + ErrorText(errno);
    done = false;
  }
  if (!done) {
    if (!temp.name.empty()) ::unlink(temp.name.c_str());
    return false;
  }
  SyncFolder(path);
  return true;
}

}  // namespace zterm
