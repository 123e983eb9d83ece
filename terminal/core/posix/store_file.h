#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zterm {

// The largest store file read: a catalogue of every command and function
// with long descriptions takes about 16 MB, twice that as a UTF-16 export.
inline constexpr off_t kMaxStoreFileSize = 64 << 20;

// Which file a store is: a symlink (a user's dotfiles folder) leads to its
// target, which is read and replaced in its place.
std::string ResolvedStorePath(const std::string& path);

// Why the links that lead from path to the store may not be written
// through: one in a folder that someone else may write, which belongs
// neither to this user nor to the folder's owner. Nothing when none.
std::optional<std::string> UntrustedLink(const std::string& path);

// What tells one state of a file from another without reading it.
struct FileIdentity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};

  bool operator==(const FileIdentity& o) const;
};

FileIdentity IdentityOf(const struct stat& st);
// The identity of the store file at path now, following a link to its
// target (put in resolved); not existing when it is not there. One call
// to the system when path is no link: this runs for every read.
FileIdentity StoreIdentity(const std::string& path, std::string* resolved);

// The bytes of a store file, in room that is not cleared first: a full
// catalogue is 16 MB, and clearing them before the file is read over them
// (as a string's resize does) took a tenth of the terminal's start-up.
class StoreText {
 public:
  // Room for capacity bytes, keeping those read so far.
  void Reserve(std::size_t capacity);
  char* Data() { return data_.get(); }
  std::size_t Capacity() const { return capacity_; }
  void SetSize(std::size_t size) { size_ = size; }
  std::string_view View() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// One reading of a store file. Only a regular file of at most
// kMaxStoreFileSize is read; a FIFO, a device or a folder is refused at
// once and never blocks.
struct StoreFileRead {
  enum class Status { Missing, Read, Refused };
  Status status = Status::Missing;
  StoreText text;   // Read: the bytes
  std::string why;  // Refused: for the user
  struct stat st {};
};
StoreFileRead ReadStoreFile(const std::string& path);
// Why what is at path can be no store file (a FIFO, a device, a folder),
// or nothing: a file or nothing at all.
std::optional<std::string> KindProblem(const std::string& path);

// The exclusive lock of one store, on the file <store>.lock beside it,
// held until the object goes.
class StoreLock {
 public:
  // Nothing, with why, when the lock file cannot be opened or is not a
  // regular file.
  static std::optional<StoreLock> Take(const std::string& storePath, mode_t mode, std::string* why);
  StoreLock(StoreLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  StoreLock& operator=(StoreLock&&) = delete;
  ~StoreLock();

 private:
  explicit StoreLock(int fd) : fd_(fd) {}
  int fd_;
};

// Temporaries of writers that died, under the lock: no live writer can own
// one then.
void ClearStaleTemporaries(const std::string& storePath);

// Why the file that old describes must not be replaced, if it must not: a
// file its owner made read-only stays as it is.
std::optional<std::string> ReplaceProblem(const std::string& path, const struct stat& old);

// Replaces the file at path by text, atomically and durably: a temporary
// that cannot outlive its writer, synced, then renamed over the old file.
// The new file takes the mode, owner group (and, for root, owner) of old,
// or newMode when there was no file. False, with why, when it cannot.
bool ReplaceStoreFile(const std::string& path, const std::string& text, const struct stat* old,
                      mode_t newMode, std::string* why);

// An error number in words for the user.
std::string ErrorText(int error);

}  // namespace zterm
