#include "chunk_queue.h"

#include <chrono>
#include <iterator>
#include <utility>

namespace zmon {

void ChunkQueue::Push(Chunk chunk) {
  {
    std::lock_guard lock(mutex_);
    if (waiting_ + chunk.bytes.size() > capacity_) {
      lost_ += chunk.bytes.size();
    } else {
      waiting_ += chunk.bytes.size();
      chunks_.push_back(std::move(chunk));
    }
  }
  ready_.notify_one();
}

void ChunkQueue::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

ChunkQueue::Taken ChunkQueue::Pop(int timeoutMs) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                  [this] { return !chunks_.empty() || lost_ > 0 || closed_; });
  Taken taken;
  taken.chunks.assign(std::make_move_iterator(chunks_.begin()),
                      std::make_move_iterator(chunks_.end()));
  chunks_.clear();
  waiting_ = 0;
  taken.lostBytes = std::exchange(lost_, 0);
  taken.closed = closed_ && taken.chunks.empty();
  return taken;
}

}  // namespace zmon
