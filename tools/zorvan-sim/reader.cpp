#include "reader.h"

#include "checksum.h"
#include "ostrel232.h"
#include "stuffing.h"

namespace zsim {

using ostrel::Bytes;
using ostrel::ByteView;

std::vector<Bytes> RequestParser::Take(ByteView bytes) {
  std::vector<Bytes> frames;
  for (std::uint8_t b : bytes) {
    if (b == ostrel::kFrameStart) {
      current_.assign(1, b);
      inFrame_ = true;
    } else if (inFrame_) {
      current_.push_back(b);
      if (b == ostrel::kFrameEnd) {
        frames.push_back(std::move(current_));
        current_.clear();
        inFrame_ = false;
      }
    }
  }
  return frames;
}

std::optional<Request> Understand(const ReaderSettings& settings, const Bytes& frame,
                                  std::string* why) {
  const Bytes body = ostrel::UnstuffBytes(ByteView(frame).subspan(1, frame.size() - 2));
  if (!ostrel::ChecksumMatches(body, settings.format.checkMode)) {
    *why = "wrong checksum";
    return {};
  }
  ByteView rest =
      ByteView(body).first(body.size() - ostrel::ChecksumLength(settings.format.checkMode));
  Request r;
  r.frame = frame;
  if (settings.format.addressByte) {
    if (rest.empty()) {
      *why = "too short";
      return {};
    }
    r.address = rest[0];
    rest = rest.subspan(1);
    if (!settings.addresses.test(r.address)) {
      *why = "for another address";
      return {};
    }
  }
  if (rest.size() < 2) {
    *why = "too short";
    return {};
  }
  r.sequence = rest[0];
  r.command = rest[1];
  r.params.assign(rest.begin() + 2, rest.end());
  return r;
}

Bytes Noise(std::size_t count, std::mt19937_64& random) {
  Bytes out(count);
  for (auto& b : out) b = static_cast<std::uint8_t>(random() % 0xFD);
  return out;
}

Transmission PlanAnswer(const ReaderSettings& settings, const Request& request,
                        const Answer& answer, std::mt19937_64& random) {
  const Faults& f = answer.faults;
  Transmission t;
  t.hangup = f.hangup;
  t.floodMs = f.floodMs;
  Bytes out;
  if (f.echo) out = request.frame;
  const Bytes noise = Noise(f.noise, random);
  out.insert(out.end(), noise.begin(), noise.end());

  if (!f.silence && !f.hangup) {
    Bytes body;
    if (settings.format.addressByte) body.push_back(0x00);
    body.push_back(f.badSequence ? static_cast<std::uint8_t>((request.sequence + 250) % 251)
                                 : request.sequence);
    if (answer.status) {
      body.push_back(Z_STATUS_MARK);
      body.push_back(answer.statusByte);
    } else {
      body.push_back(request.command);
      body.insert(body.end(), answer.data.begin(), answer.data.end());
      for (std::uint32_t i = 0; i < answer.randomBytes; ++i) {
        body.push_back(static_cast<std::uint8_t>(random()));
      }
      body.resize(body.size() + f.grow, 0x5A);
    }
    ostrel::AppendChecksum(body, settings.format.checkMode);
    if (f.badChecksum && ostrel::ChecksumLength(settings.format.checkMode) > 0) ++body.back();
    const Bytes frame = ostrel::WrapFrame(body);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  out.insert(out.end(), f.after.begin(), f.after.end());

  if (f.cut > 0 && f.cut < out.size()) out.resize(f.cut);

  if (f.gapMs > 0) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      t.pieces.push_back({i == 0 ? f.delayMs : f.gapMs, Bytes{out[i]}});
    }
    return t;
  }
  const std::size_t n = std::min<std::size_t>(std::max<std::uint32_t>(f.pieces, 1), out.size());
  std::size_t from = 0;
  for (std::size_t i = 0; i < std::max<std::size_t>(n, 1); ++i) {
    const std::size_t to = n == 0 ? out.size() : out.size() * (i + 1) / n;
    t.pieces.push_back(
        {i == 0 ? f.delayMs : f.pauseMs, Bytes(out.begin() + static_cast<std::ptrdiff_t>(from),
                                               out.begin() + static_cast<std::ptrdiff_t>(to))});
    from = to;
  }
  return t;
}

}  // namespace zsim
