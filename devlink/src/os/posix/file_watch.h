#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// A sleep that ends early when something happens to files being watched
// (inotify): a waiter for a lock or a line wakes when its holder lets go
// instead of looking again and again. Without inotify (no instances left,
// a file it cannot watch) the sleep simply runs its time.
class FileWatch {
 public:
  FileWatch() = default;
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Watches path (a link is followed) for the events of mask (IN_...);
  // false when it cannot be watched.
  bool Add(const std::string& path, std::uint32_t mask);

  // Stops watching everything watched so far.
  void Clear();

  // One pause of a wait that has leftMs to go: until a watched event
  // happens, or for recheckMs (without a watch, for unwatchedMs), never
  // longer than leftMs.
  void Pause(std::uint32_t leftMs, int recheckMs, int unwatchedMs);

 private:
  // Sleeps until a watched event happens or timeoutMs pass; true when woken
  // by an event, whose events are then read and dropped.
  bool Wait(int timeoutMs);

  std::vector<int> watches_;
  int settleChecks_ = 0;
};

}  // namespace ostrel
