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

// A reader's frame that repeats the request byte for byte is its echo (a
// two-wire line hears itself): it repeats the request in either mode and
// tells nothing of the address byte.
bool ModeGuess::Answers(const Seen& request, const Seen& frame) {
  return frame.side != Side::Host && frame.body != request.body;
}

void ModeGuess::Add(const Segment& frame) {
  const ByteView wire(frame.wire);
  frames_.push_back(Seen{
      frame.side, ostrel::UnstuffBytes(wire.subspan(1, wire.size() >= 2 ? wire.size() - 2 : 0))});
}

bool ModeGuess::Ready() const {
  std::size_t requests = 0;
  const Seen* request = nullptr;
  for (const Seen& f : frames_) {
    if (f.side == Side::Reader) {
      if (request && Answers(*request, f)) return true;
    } else {
      ++requests;
      request = &f;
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
  // Each request with the first frame after it that answers it.
  const Seen* request = nullptr;
  for (const Seen& f : frames_) {
    if (request && Answers(*request, f)) {
      const ByteView before = Content(request->body, checkMode);
      const ByteView now = Content(f.body, checkMode);
      with += AnswersWithAddress(before, now);
      without += AnswersWithoutAddress(before, now);
      request = nullptr;
    }
    if (f.side != Side::Reader) request = &f;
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
