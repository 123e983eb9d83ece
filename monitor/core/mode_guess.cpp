#include "mode_guess.h"

#include <array>

#include "checksum.h"
#include "frame.h"
#include "ostrel232.h"
#include "stuffing.h"

namespace zmon {
namespace {

// Without the checksum: what the address, sequence and command are read from.
ByteView Content(const Bytes& body, std::uint32_t checkMode) {
  const std::size_t length = ostrel::ChecksumLength(static_cast<ostrel::CheckMode>(checkMode));
  return ByteView(body).first(body.size() > length ? body.size() - length : 0);
}

bool AnswersWithAddress(ByteView request, ByteView answer) {
  return request.size() >= 3 && answer.size() >= 3 && answer[0] == 0x00 &&
         answer[1] == request[1] && (answer[2] == request[2] || answer[2] == Z_STATUS_MARK);
}

bool AnswersWithoutAddress(ByteView request, ByteView answer) {
  return request.size() >= 2 && answer.size() >= 2 && answer[0] == request[0] &&
         (answer[1] == request[1] || answer[1] == Z_STATUS_MARK);
}

}  // namespace

void ModeGuess::Add(const Segment& frame) {
  const ByteView wire(frame.wire);
  frames_.push_back(Seen{
      frame.side, ostrel::UnstuffBytes(wire.subspan(1, wire.size() >= 2 ? wire.size() - 2 : 0))});
}

bool ModeGuess::Ready() const {
  std::size_t requests = 0;
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    if (frames_[i].side == Side::Reader) {
      if (i > 0 && frames_[i - 1].side != Side::Reader) return true;
    } else {
      ++requests;
    }
  }
  return requests >= 2;
}

// The mode whose checksum most frames carry, at least half of them; the
// two-byte checksums first, as chance makes a one-byte sum fit far more often.
std::uint32_t ModeGuess::GuessCheckMode() const {
  constexpr std::array<ostrel::CheckMode, 3> kOrder{ostrel::CheckMode::Crc16,
                                                    ostrel::CheckMode::Fcs, ostrel::CheckMode::Sum};
  std::uint32_t best = 0;
  std::size_t bestCount = 0;
  for (ostrel::CheckMode mode : kOrder) {
    std::size_t count = 0;
    for (const Seen& f : frames_) {
      if (f.body.size() >= ostrel::ChecksumLength(mode) + 2 &&
          ostrel::ChecksumMatches(f.body, mode))
        ++count;
    }
    if (count > bestCount) {
      best = static_cast<std::uint32_t>(mode);
      bestCount = count;
    }
  }
  return bestCount > 0 && bestCount * 2 >= frames_.size() ? best : 0;
}

bool ModeGuess::GuessAddressByte(std::uint32_t checkMode) const {
  int with = 0, without = 0;
  for (std::size_t i = 1; i < frames_.size(); ++i) {
    const ByteView before = Content(frames_[i - 1].body, checkMode);
    const ByteView now = Content(frames_[i].body, checkMode);
    if (frames_[i - 1].side != Side::Reader && frames_[i].side != Side::Host) {
      with += AnswersWithAddress(before, now);
      without += AnswersWithoutAddress(before, now);
    }
  }
  if (with != without) return with > without;
  // No answer tells: two requests in a row keep their address and step the
  // sequence behind it, or step the sequence in front.
  const Seen* last = nullptr;
  for (const Seen& f : frames_) {
    if (f.side == Side::Reader) continue;
    const ByteView now = Content(f.body, checkMode);
    if (last) {
      const ByteView before = Content(last->body, checkMode);
      if (before.size() >= 2 && now.size() >= 2) {
        if (before[0] == now[0] && now[1] == ostrel::NextSequence(before[1])) return true;
        if (now[0] == ostrel::NextSequence(before[0])) return false;
      }
    }
    last = &f;
  }
  return true;  // the library's default
}

zterm::FrameRules ModeGuess::Guess() const {
  zterm::FrameRules rules;
  rules.checkMode = GuessCheckMode();
  rules.addressByte = GuessAddressByte(rules.checkMode);
  return rules;
}

}  // namespace zmon
