#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "stream_framer.h"

namespace zmon {

// Bytes as read from one side of the line, and when.
struct Chunk {
  Side side;
  std::uint64_t timeUs;
  Bytes bytes;
};

// Hands what the line's readers read to the decoder, on another thread.
// The readers never wait for it: the line is forwarded whatever the
// decoder does. Past capacity bytes waiting, what comes is counted as
// lost instead of kept, so that memory stays bounded and the decoder can
// say that it fell behind.
class ChunkQueue {
 public:
  explicit ChunkQueue(std::size_t capacity) : capacity_(capacity) {}

  void Push(Chunk chunk);
  // The readers are done: Pop gives what is left, then nothing.
  void Close();

  struct Taken {
    std::vector<Chunk> chunks;
    std::uint64_t lostBytes = 0;
    bool closed = false;  // and nothing more will come
  };
  // Waits up to timeoutMs for something and takes everything waiting.
  Taken Pop(int timeoutMs);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Chunk> chunks_;
  std::size_t capacity_;
  std::size_t waiting_ = 0;
  std::uint64_t lost_ = 0;
  bool closed_ = false;
};

}  // namespace zmon
