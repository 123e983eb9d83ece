#include "network_answer.h"

#include "stuffing.h"

namespace ostrel {

void NetworkAnswer::Append(ByteView bytes) {
  while (!bytes.empty()) {
    const ByteView part = bytes.first(std::min(bytes.size(), kReceiveWindow / 2));
    bytes = bytes.subspan(part.size());
    KeepWithinWindow(part.size());
    const std::size_t from = received_.size();
    received_.insert(received_.end(), part.begin(), part.end());
    for (std::size_t i = from; i < received_.size(); ++i) {
      const std::uint8_t b = received_[i];
      if (b == kFrameEnd) end_ = i;
      // With the address byte an FD qualifies once the byte after it has
      // come and is 00; without it every FD does.
      const bool opens =
          addressByte_ ? i > 0 && b == 0x00 && received_[i - 1] == kFrameStart : b == kFrameStart;
      if (opens) {
        start_ = addressByte_ ? i - 1 : i;
        overlong_ = false;
      }
    }
  }
}

void NetworkAnswer::Reset(bool addressByte) {
  addressByte_ = addressByte;
  received_.clear();
  start_.reset();
  end_.reset();
  overlong_ = false;
}

bool NetworkAnswer::Complete() const {
  if (!end_) return false;
  if (start_) return *start_ < *end_;
  return overlong_;
}

Bytes NetworkAnswer::Frame() const {
  if (!Complete() || !start_) return {};
  return Bytes(received_.begin() + static_cast<std::ptrdiff_t>(*start_), received_.end());
}

void NetworkAnswer::KeepWithinWindow(std::size_t incoming) {
  if (received_.size() + incoming <= kReceiveWindow) return;
  const std::size_t drop = std::min(received_.size(), kReceiveWindow / 2);
  received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(drop));
  auto shift = [drop](std::optional<std::size_t>& at) {
    if (!at) return false;
    if (*at < drop) {
      at.reset();
      return true;
    }
    *at -= drop;
    return false;
  };
  if (shift(start_)) overlong_ = true;
  shift(end_);
}

}  // namespace ostrel
