#pragma once

#include <cstddef>
#include <optional>

#include "bytes.h"
#include "receive_window.h"

namespace ostrel {

// The bytes a network exchange receives, searched after every pass for the
// last FD that may open an answer (with the address byte: FD followed by
// 00) and the last FE. The answer is complete when that start lies before
// that end; it then runs from the start to the end of everything received,
// trailing bytes included.
//
// The bytes kept are bounded as for the serial line: past kReceiveWindow
// the oldest half is dropped, and a frame whose start went with it is
// overlong.
class NetworkAnswer {
 public:
  explicit NetworkAnswer(bool addressByte) : addressByte_(addressByte) {}

  // Empty again for the next exchange, keeping the room of the bytes kept,
  // so that a transport's steady exchanges allocate none for their answer.
  void Reset(bool addressByte);

  void Append(ByteView bytes);

  bool Started() const { return start_.has_value() || overlong_; }
  bool Complete() const;
  bool Overlong() const { return overlong_ && Complete(); }
  const Bytes& Received() const { return received_; }
  // From the start to the end of what was received; empty unless complete.
  Bytes Frame() const;
  // Where that frame opens in Received(); its size when there is none.
  std::size_t FrameStart() const { return Complete() && start_ ? *start_ : received_.size(); }

 private:
  void KeepWithinWindow(std::size_t incoming);

  bool addressByte_;
  Bytes received_;
  std::optional<std::size_t> start_;
  std::optional<std::size_t> end_;
  bool overlong_ = false;
};

}  // namespace ostrel
