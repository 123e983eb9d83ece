#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "bytes.h"
#include "receive_window.h"

namespace ostrel {

// The bytes a serial exchange receives, in arrival order, and where the
// answer frame starts in them. With the address byte, a frame starts only at
// FD followed by 00 and a later FD abandons it; without it, every FD starts
// one. The first FE after a start completes it.
//
// The bytes kept are bounded: past kReceiveWindow the oldest half is
// dropped. A frame that outgrows the window is longer than any answer that
// could be accepted, and is reported as overlong.
class SerialAnswer {
 public:
  // Room for a usual answer is made at once, so that its bytes come in
  // without the buffer growing byte by byte.
  explicit SerialAnswer(bool addressByte) : addressByte_(addressByte) { received_.reserve(256); }

  // As if made anew, keeping the room it had: one collector serves
  // exchange after exchange without allocating.
  void Restart(bool addressByte);

  // Takes one byte; true once the frame is complete.
  bool Take(std::uint8_t byte);

  bool Started() const { return start_.has_value() || overlong_; }
  bool Complete() const { return complete_; }
  // Complete, but its start went out of the window.
  bool Overlong() const { return overlong_ && complete_; }
  const Bytes& Received() const { return received_; }
  // From the opening FD to the closing FE; empty unless complete.
  Bytes Frame() const;
  // Where that frame opens in Received(); its size when there is none.
  std::size_t FrameStart() const { return complete_ && start_ ? *start_ : received_.size(); }

 private:
  void KeepWithinWindow();

  bool addressByte_;
  Bytes received_;
  std::optional<std::size_t> start_;
  bool overlong_ = false;
  bool complete_ = false;
};

}  // namespace ostrel
