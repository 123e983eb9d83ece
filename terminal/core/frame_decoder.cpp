#include "frame_decoder.h"

#include <algorithm>
#include <span>

#include "checksum.h"
#include "frame.h"
#include "network_answer.h"
#include "ostrel232.h"
#include "serial_answer.h"
#include "stuffing.h"

namespace zterm {
namespace {

using Units = std::span<const WireByte>;

ostrel::FrameFormat FormatOf(const FrameRules& rules) {
  const auto mode = ostrel::IsValidCheckMode(rules.checkMode)
                        ? static_cast<ostrel::CheckMode>(rules.checkMode)
                        : ostrel::CheckMode::None;
  return ostrel::FrameFormat{rules.addressByte, mode};
}

// A stuffed body as the bytes it carries. The library's own unstuffing
// gives each value, so a pair reads here exactly as it reads there.
std::vector<WireByte> Tokenize(ostrel::ByteView body) {
  std::vector<WireByte> units;
  for (std::size_t i = 0; i < body.size();) {
    const bool pair = body[i] == ostrel::kEscape && i + 1 < body.size() && body[i + 1] <= 0x02;
    const ostrel::ByteView wire = body.subspan(i, pair ? 2 : 1);
    units.push_back(WireByte{ostrel::UnstuffBytes(wire).front(), Bytes(wire.begin(), wire.end())});
    i += wire.size();
  }
  return units;
}

Bytes ValuesOf(Units units) {
  Bytes values;
  values.reserve(units.size());
  for (const WireByte& unit : units) values.push_back(unit.value);
  return values;
}

void Add(DecodedFrame& out, FieldKind kind, Units units) {
  if (!units.empty()) out.fields.push_back(FrameField{kind, {units.begin(), units.end()}});
}

// Bytes outside any body (delimiters, noise, an echo) stand for themselves.
void AddRaw(DecodedFrame& out, FieldKind kind, ostrel::ByteView raw) {
  std::vector<WireByte> units;
  for (std::uint8_t b : raw) units.push_back(WireByte{b, {b}});
  Add(out, kind, units);
}

// Address, sequence, command or status, data, checksum: the body as the
// library reads it, checksum from the end, the rest from the front.
void DecodeBody(const FrameRules& rules, Units units, bool answer, DecodedFrame& out) {
  const ostrel::FrameFormat format = FormatOf(rules);
  const std::size_t checkLength = ostrel::ChecksumLength(format.checkMode);
  if (units.size() < checkLength) {
    Add(out, FieldKind::Checksum, units);
    out.checksumValid = false;
    return;
  }
  const Units content = units.first(units.size() - checkLength);
  Units rest = content;
  auto take = [&](FieldKind kind, std::size_t count) {
    const std::size_t n = std::min(count, rest.size());
    Add(out, kind, rest.first(n));
    rest = rest.subspan(n);
  };
  if (rules.addressByte) take(FieldKind::Address, 1);
  take(FieldKind::Sequence, 1);
  if (answer && !rest.empty() && rest.front().value == Z_STATUS_MARK) {
    take(FieldKind::StatusMark, 1);
    take(FieldKind::Status, 1);
    take(FieldKind::Ignored, rest.size());
  } else {
    take(FieldKind::Command, 1);
    take(FieldKind::Data, rest.size());
  }
  if (checkLength == 0) return;
  Add(out, FieldKind::Checksum, units.last(checkLength));
  const Bytes values = ValuesOf(units);
  out.checksumValid = ostrel::ChecksumMatches(values, format.checkMode);
  Bytes expected = ValuesOf(content);
  ostrel::AppendChecksum(expected, format.checkMode);
  out.expectedChecksum.assign(expected.end() - static_cast<std::ptrdiff_t>(checkLength),
                              expected.end());
}

// A whole frame: FD, the body, and the byte the library takes as its end.
void DecodeFrame(const FrameRules& rules, ostrel::ByteView frame, bool answer, DecodedFrame& out) {
  AddRaw(out, FieldKind::Start, frame.first(1));
  DecodeBody(rules, Tokenize(frame.subspan(1, frame.size() - 2)), answer, out);
  AddRaw(out, FieldKind::End, frame.last(1));
}

// What came before the answer: each copy of the request is its echo, the
// rest is noise.
void DecodeLeadIn(ostrel::ByteView lead, const Bytes& request, DecodedAnswer& out) {
  std::size_t noiseFrom = 0;
  for (std::size_t i = 0; i < lead.size();) {
    const bool echo = !request.empty() && lead.size() - i >= request.size() &&
                      std::ranges::equal(request, lead.subspan(i, request.size()));
    if (!echo) {
      ++i;
      continue;
    }
    AddRaw(out, FieldKind::Noise, lead.subspan(noiseFrom, i - noiseFrom));
    AddRaw(out, FieldKind::Echo, lead.subspan(i, request.size()));
    i += request.size();
    noiseFrom = i;
  }
  AddRaw(out, FieldKind::Noise, lead.subspan(noiseFrom));
}

// Where the whole answer frame lies in what was received, found by the
// library's own collectors; none when no frame was completed.
struct FramePlace {
  std::size_t start;
  std::size_t length;
};

std::optional<FramePlace> FindFrame(const FrameRules& rules, const Bytes& received) {
  Bytes frame;
  std::size_t end = received.size();
  if (rules.network) {
    ostrel::NetworkAnswer answer(rules.addressByte);
    answer.Append(received);
    frame = answer.Frame();
  } else {
    ostrel::SerialAnswer answer(rules.addressByte);
    std::size_t fed = 0;
    while (fed < received.size() && !answer.Take(received[fed])) ++fed;
    if (fed == received.size()) return std::nullopt;
    frame = answer.Frame();
    end = fed + 1;
  }
  // A frame whose start went out of the collector's window has no place.
  if (frame.empty()) return std::nullopt;
  return FramePlace{end - frame.size(), frame.size()};
}

// The start of an answer that never ended, for showing it: the last byte
// that may open a frame (with the address byte: FD followed by 00), unless
// on a serial line a later FD abandoned it.
std::optional<std::size_t> UnfinishedStart(const FrameRules& rules, const Bytes& received) {
  std::optional<std::size_t> start;
  for (std::size_t i = 0; i < received.size(); ++i) {
    if (received[i] != ostrel::kFrameStart) continue;
    const bool opens = !rules.addressByte || (i + 1 < received.size() && received[i + 1] == 0x00);
    if (opens) {
      start = i;
    } else if (!rules.network) {
      start.reset();
    }
  }
  return start;
}

// The request's sequence and command bytes, which its answer must carry.
std::optional<std::pair<std::uint8_t, std::uint8_t>> RequestKeys(const FrameRules& rules,
                                                                 const Bytes& request) {
  if (request.size() < 2) return std::nullopt;
  const Bytes body = ostrel::UnstuffBytes(ostrel::ByteView(request).subspan(1, request.size() - 2));
  const std::size_t skip = rules.addressByte ? 1 : 0;
  if (body.size() < skip + 2) return std::nullopt;
  return std::make_pair(body[skip], body[skip + 1]);
}

bool IsWholeFrame(const Bytes& frame) {
  return frame.size() >= 2 && frame.front() == ostrel::kFrameStart &&
         frame.back() == ostrel::kFrameEnd;
}

}  // namespace

DecodedFrame DecodeRequest(const FrameRules& rules, const Bytes& frame) {
  DecodedFrame out;
  if (IsWholeFrame(frame)) {
    DecodeFrame(rules, frame, false, out);
  } else {
    AddRaw(out, FieldKind::Noise, frame);
  }
  return out;
}

DecodedAnswer DecodeAnswer(const FrameRules& rules, const Bytes& received, const Bytes& request) {
  DecodedAnswer out;
  const ostrel::ByteView all(received);
  if (const auto place = FindFrame(rules, received)) {
    DecodeLeadIn(all.first(place->start), request, out);
    const ostrel::ByteView frame = all.subspan(place->start, place->length);
    DecodeFrame(rules, frame, true, out);
    // A serial line keeps nothing after the frame's end; shown if it did.
    AddRaw(out, FieldKind::Noise, all.subspan(place->start + place->length));
    out.isEcho = std::equal(frame.begin(), frame.end(), request.begin(), request.end());
    if (const auto keys = RequestKeys(rules, request)) {
      out.verdict = ostrel::CheckAnswerFrame(FormatOf(rules), frame, keys->first, keys->second,
                                             Z_MAX_ANSWER_DATA)
                        .code;
    }
  } else if (const auto unfinished = UnfinishedStart(rules, received)) {
    DecodeLeadIn(all.first(*unfinished), request, out);
    AddRaw(out, FieldKind::Start, all.subspan(*unfinished, 1));
    Add(out, FieldKind::Unfinished, Tokenize(all.subspan(*unfinished + 1)));
  } else {
    DecodeLeadIn(all, request, out);
  }
  return out;
}

bool RequestIsOwn(std::uint8_t code) { return code != Z_ERR_NOT_SET; }

bool ReceivedIsOwn(std::uint8_t code, const FrameRules& rules, const Bytes& received,
                   const Bytes& request) {
  switch (code) {
    case Z_ERR_NOT_SET:
      return false;
    case Z_ERR_PORT_LOCK:
    case Z_ERR_PORT_BUSY:
    case Z_ERR_SEND:
    case Z_ERR_OPEN:
      return DecodeAnswer(rules, received, request).verdict == code;
    default:
      return true;
  }
}

const char* FieldName(FieldKind kind) {
  switch (kind) {
    case FieldKind::Noise:
      return "шум";
    case FieldKind::Echo:
      return "эхо запроса";
    case FieldKind::Start:
      return "начало";
    case FieldKind::Address:
      return "адрес";
    case FieldKind::Sequence:
      return "номер";
    case FieldKind::Command:
      return "команда";
    case FieldKind::StatusMark:
      return "признак статуса";
    case FieldKind::Status:
      return "статус";
    case FieldKind::Data:
      return "данные";
    case FieldKind::Ignored:
      return "не читается";
    case FieldKind::Checksum:
      return "контрольная сумма";
    case FieldKind::End:
      return "конец";
    case FieldKind::Unfinished:
      return "кадр без конца";
  }
  return "";
}

}  // namespace zterm
