#include "serial_answer.h"

#include "stuffing.h"

namespace ostrel {

void SerialAnswer::Restart(bool addressByte) {
  addressByte_ = addressByte;
  received_.clear();
  start_.reset();
  overlong_ = false;
  complete_ = false;
}

bool SerialAnswer::Take(std::uint8_t byte) {
  if (complete_) return true;
  KeepWithinWindow();
  received_.push_back(byte);
  const std::size_t at = received_.size() - 1;
  if (!addressByte_) {
    if (byte == kFrameStart) {
      start_ = at;
      overlong_ = false;
    }
  } else if (byte == kFrameStart && Started()) {
    start_.reset();
    overlong_ = false;
  } else if (byte == 0x00 && at > 0 && received_[at - 1] == kFrameStart) {
    start_ = at - 1;
    overlong_ = false;
  }
  if (byte == kFrameEnd && Started()) complete_ = true;
  return complete_;
}

void SerialAnswer::KeepWithinWindow() {
  if (received_.size() < kReceiveWindow) return;
  const std::size_t drop = kReceiveWindow / 2;
  received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(drop));
  if (start_) {
    if (*start_ < drop) {
      start_.reset();
      overlong_ = true;
    } else {
      *start_ -= drop;
    }
  }
}

Bytes SerialAnswer::Frame() const {
  if (!complete_ || !start_) return {};
  return Bytes(received_.begin() + static_cast<std::ptrdiff_t>(*start_), received_.end());
}

}  // namespace ostrel
