#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ostrel {

// Calls of several threads into one library take turns, in the order they
// came: the settings and the frames of the last exchange are the process's
// one copy, so a setter waits for an exchange under way and two exchanges
// never mix. A call that meets nobody costs two uncontended mutex turns.
class Turns {
 public:
  // Holds a turn for as long as it lives.
  class Turn {
   public:
    explicit Turn(Turns& turns) : turns_(turns) { turns_.Take(); }
    ~Turn() { turns_.Give(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    Turns& turns_;
  };

 private:
  void Take() {
    std::unique_lock<std::mutex> hold(mutex_);
    const std::uint64_t mine = next_++;
    if (serving_ != mine) changed_.wait(hold, [&] { return serving_ == mine; });
  }

  void Give() {
    std::lock_guard<std::mutex> hold(mutex_);
    ++serving_;
    // Every waiter looks whether its number came; only one finds it did.
    if (serving_ != next_) changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace ostrel
