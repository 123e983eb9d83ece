#include "recording.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "checksum.h"
#include "hex_bytes.h"
#include "reader.h"
#include "stuffing.h"

namespace zsim {
namespace {

using nlohmann::json;
using ostrel::Bytes;
using ostrel::ByteView;

std::optional<std::uint8_t> HexByte(std::string_view word) {
  unsigned v = 0;
  if (word.size() != 2) return {};
  for (char c : word) {
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                         : -1;
    if (d < 0) return {};
    v = v * 16 + static_cast<unsigned>(d);
  }
  return static_cast<std::uint8_t>(v);
}

// "FD 01 02 FE" or "FD0102FE".
std::optional<Bytes> HexText(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits += c;
  }
  if (digits.size() % 2 != 0) return {};
  Bytes out;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const auto b = HexByte(std::string_view(digits).substr(i, 2));
    if (!b) return {};
    out.push_back(*b);
  }
  return out;
}

bool IsFrame(const Bytes& b) {
  return b.size() >= 2 && b.front() == ostrel::kFrameStart && b.back() == ostrel::kFrameEnd;
}

// The frames of a text of hex bytes, in order; other words (dates, marks)
// are passed over.
std::vector<Bytes> FramesIn(const std::string& text) {
  std::vector<Bytes> frames;
  std::istringstream words(text);
  Bytes current;
  bool inFrame = false;
  for (std::string w; words >> w;) {
    const auto b = HexByte(w);
    if (!b) continue;
    if (*b == ostrel::kFrameStart) {
      current.assign(1, *b);
      inFrame = true;
    } else if (inFrame) {
      current.push_back(*b);
      if (*b == ostrel::kFrameEnd) {
        frames.push_back(current);
        inFrame = false;
      }
    }
  }
  return frames;
}

// A request or an answer frame of zorvan monitor, with its times.
struct TimedFrame {
  bool request = false;
  Bytes frame;
  std::optional<double> startUs, endUs;
  std::string where;
};

std::optional<double> Number(const json& j, const char* key) {
  if (!j.contains(key) || !j[key].is_number()) return {};
  return j[key].get<double>();
}

std::optional<std::string> Text(const json& j, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    if (j.contains(k) && j[k].is_string()) return j[k].get<std::string>();
  }
  return {};
}

// Every object in j (itself included) that holds a whole exchange.
void TakeExchanges(const json& j, const std::string& where, Recording& r) {
  if (j.is_array()) {
    for (const json& e : j) TakeExchanges(e, where, r);
    return;
  }
  if (!j.is_object()) return;
  const auto req = Text(j, {"request_frame"});
  const auto ans = Text(j, {"answer_frame"});
  if (req && ans) {
    const auto request = FramesIn(*req);
    // What came back may hold an echo of the request and noise as well.
    std::vector<Bytes> answers = FramesIn(*ans);
    std::erase_if(answers, [&](const Bytes& a) { return !request.empty() && a == request[0]; });
    if (request.size() == 1 && !answers.empty()) {
      r.exchanges.push_back({request[0], answers[0], std::nullopt, where});
    } else {
      r.unusable.push_back(where + ": no whole request and answer frame");
    }
  }
  for (const auto& [key, value] : j.items()) {
    if (value.is_structured()) TakeExchanges(value, where, r);
  }
}

// A frame of zorvan monitor's JSON Lines: its requests and answers, each
// answer naming the number of the frame it answers (echoes and strays are
// left out).
struct MonitorFrames {
  std::map<std::uint64_t, TimedFrame> requests;               // by frame number
  std::vector<std::pair<std::uint64_t, TimedFrame>> answers;  // with their request's number
};

bool TakeMonitorFrame(const json& j, const std::string& where, MonitorFrames& m, Recording& r) {
  if (Text(j, {"type"}) != "frame" || !j.contains("role")) return false;
  const auto role = Text(j, {"role"});
  const auto hex = Text(j, {"hex"});
  const auto bytes = hex ? HexText(*hex) : std::nullopt;
  if (!bytes || (role != "request" && role != "answer")) return true;
  if (!IsFrame(*bytes)) return true;
  TimedFrame f{role == "request", *bytes, Number(j, "time_us"), Number(j, "end_us"), where};
  const auto number = Number(j, f.request ? "frame" : "request");
  if (!number) {
    if (!f.request) r.unusable.push_back(where + ": an answer without a request");
    return true;
  }
  const auto n = static_cast<std::uint64_t>(*number);
  if (f.request) {
    m.requests[n] = f;
  } else {
    m.answers.emplace_back(n, f);
  }
  return true;
}

void PairMonitorFrames(MonitorFrames& m, Recording& r) {
  std::set<std::uint64_t> answered;
  for (const auto& [number, answer] : m.answers) {
    const auto request = m.requests.find(number);
    if (request == m.requests.end()) {
      r.unusable.push_back(answer.where + ": an answer whose request is not in the recording");
      continue;
    }
    // A second answer to one request (a late one after a retry) is not
    // what the reader says to it.
    if (!answered.insert(number).second) continue;
    const TimedFrame& q = request->second;
    RecordedExchange e{q.frame, answer.frame, std::nullopt, q.where};
    const auto requestEnd = q.endUs ? q.endUs : q.startUs;
    if (requestEnd && answer.startUs) {
      e.delayMs = std::max(0.0, (*answer.startUs - *requestEnd) / 1000.0);
    }
    r.exchanges.push_back(e);
  }
  for (const auto& [number, request] : m.requests) {
    if (!answered.contains(number))
      r.unusable.push_back(request.where + ": a request without an answer");
  }
}

// Pairs each answer with the request just before it.
void PairFrames(const std::vector<TimedFrame>& frames, Recording& r) {
  const TimedFrame* pending = nullptr;
  for (const TimedFrame& f : frames) {
    if (f.request) {
      if (pending) r.unusable.push_back(pending->where + ": a request without an answer");
      pending = &f;
      continue;
    }
    if (!pending) {
      r.unusable.push_back(f.where + ": an answer without a request");
      continue;
    }
    RecordedExchange e{pending->frame, f.frame, std::nullopt, pending->where};
    const auto requestEnd = pending->endUs ? pending->endUs : pending->startUs;
    if (requestEnd && f.startUs) e.delayMs = std::max(0.0, (*f.startUs - *requestEnd) / 1000.0);
    r.exchanges.push_back(e);
    pending = nullptr;
  }
  if (pending) r.unusable.push_back(pending->where + ": a request without an answer");
}

// The frames of an exchange log: a request, then its answer (an echo of
// the request before it, where the line echoes, is passed over).
void TakeLogFrames(const std::vector<std::pair<Bytes, std::string>>& frames, Recording& r) {
  std::vector<TimedFrame> timed;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const bool echo =
        !timed.empty() && timed.back().request && frames[i].first == timed.back().frame;
    if (echo) continue;
    const bool request = timed.empty() || !timed.back().request;
    timed.push_back({request, frames[i].first, std::nullopt, std::nullopt, frames[i].second});
  }
  PairFrames(timed, r);
}

// The frame's body without stuffing and checksum, where the checksum holds.
std::optional<Bytes> BodyOf(const Bytes& frame, ostrel::CheckMode mode) {
  const Bytes body = ostrel::UnstuffBytes(ByteView(frame).subspan(1, frame.size() - 2));
  if (!ostrel::ChecksumMatches(body, mode)) return {};
  return Bytes(body.begin(),
               body.end() - static_cast<std::ptrdiff_t>(ostrel::ChecksumLength(mode)));
}

std::string Hex(const Bytes& b) { return ostrel::HexBytes(b); }

std::string HexByteText(std::uint8_t b) { return ostrel::HexBytes(ByteView(&b, 1)); }

// A little-endian reader of a pcapng file's blocks, as zorvan monitor
// writes them: one interface, one frame a packet, its direction in the
// packet's flags (outbound: from the host program; inbound: from the reader).
class PcapngBlocks {
 public:
  explicit PcapngBlocks(std::istream& in) : in_(in) {}

  // The next block's type and body; false at the end or on a cut block.
  bool Next(std::uint32_t& type, Bytes& body) {
    std::uint8_t head[8];
    if (!in_.read(reinterpret_cast<char*>(head), 8)) return false;
    type = U32(head);
    const std::uint32_t total = U32(head + 4);
    constexpr std::uint32_t kLargestBlock = 16u << 20;
    if (total < 12 || total % 4 != 0 || total > kLargestBlock) return false;
    body.resize(total - 8);
    if (!in_.read(reinterpret_cast<char*>(body.data()),
                  static_cast<std::streamsize>(body.size()))) {
      return false;
    }
    body.resize(body.size() - 4);  // the length again
    return true;
  }

  static std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
  static std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1])
                                                                        << 8);
  }

 private:
  std::istream& in_;
};

// The option of this code among the options from offset on, or nothing.
std::optional<ByteView> PcapngOption(const Bytes& body, std::size_t offset, std::uint16_t code) {
  while (offset + 4 <= body.size()) {
    const std::uint16_t c = PcapngBlocks::U16(&body[offset]);
    const std::uint16_t length = PcapngBlocks::U16(&body[offset + 2]);
    if (c == 0 || offset + 4 + length > body.size()) return std::nullopt;
    if (c == code) return ByteView(body).subspan(offset + 4, length);
    offset += 4 + (length + 3u) / 4 * 4;
  }
  return std::nullopt;
}

Recording ReadPcapng(std::istream& in) {
  constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A, kEnhancedPacket = 6;
  constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
  Recording r;
  PcapngBlocks blocks(in);
  std::uint32_t type = 0;
  Bytes body;
  if (!blocks.Next(type, body) || type != kSectionHeader || body.size() < 4 ||
      PcapngBlocks::U32(body.data()) != kByteOrderMagic) {
    r.unusable.push_back("a pcapng file must be little-endian, as zorvan monitor writes it");
    return r;
  }
  std::vector<TimedFrame> frames;
  for (int number = 2; blocks.Next(type, body); ++number) {
    if (type != kEnhancedPacket || body.size() < 20) continue;
    const std::string where = "packet block " + std::to_string(number);
    const std::uint64_t timeUs =
        static_cast<std::uint64_t>(PcapngBlocks::U32(&body[4])) << 32 | PcapngBlocks::U32(&body[8]);
    const std::uint32_t length = PcapngBlocks::U32(&body[12]);
    if (20 + static_cast<std::size_t>(length) > body.size()) {
      r.unusable.push_back(where + ": cut short");
      continue;
    }
    Bytes frame(body.begin() + 20, body.begin() + 20 + length);
    if (!IsFrame(frame)) continue;  // noise between frames
    const auto flags = PcapngOption(body, 20 + (length + 3u) / 4 * 4, 2);
    const std::uint32_t direction = flags && flags->size() == 4 ? (*flags)[0] & 3u : 0u;
    // Without a direction (a half-duplex line) requests and answers take turns.
    const bool request =
        direction == 2 || (direction == 0 && (frames.empty() || !frames.back().request));
    frames.push_back({request, std::move(frame), static_cast<double>(timeUs), std::nullopt, where});
  }
  PairFrames(frames, r);
  return r;
}

}  // namespace

Recording ReadRecording(std::istream& in) {
  Recording r;
  if (in.peek() == 0x0A) return ReadPcapng(in);
  MonitorFrames monitorFrames;
  std::vector<std::pair<Bytes, std::string>> logFrames;
  std::string line, jsonText;
  int number = 0, jsonStart = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = "line " + std::to_string(number);
    const auto first = line.find_first_not_of(" \t\r");
    // zorvan's --json output without --json-lines is one object over many
    // lines: gathered until it parses.
    if (!jsonText.empty() ||
        (first != std::string::npos && (line[first] == '{' || line[first] == '['))) {
      if (jsonText.empty()) jsonStart = number;
      jsonText += line + "\n";
      const json j = json::parse(jsonText, nullptr, false);
      if (j.is_discarded()) continue;
      const std::string at = "line " + std::to_string(jsonStart);
      jsonText.clear();
      if (!TakeMonitorFrame(j, at, monitorFrames, r)) TakeExchanges(j, at, r);
      continue;
    }
    for (Bytes& f : FramesIn(line)) logFrames.emplace_back(std::move(f), where);
  }
  if (!jsonText.empty())
    r.unusable.push_back("line " + std::to_string(jsonStart) + ": JSON that does not end");
  PairMonitorFrames(monitorFrames, r);
  TakeLogFrames(logFrames, r);
  return r;
}

// How many of the recording's exchanges read as request and answer in the
// format: the checksums hold, the answer repeats the sequence byte, then
// the command or 2A.
std::size_t ExchangesThatFit(const Recording& recording, const ostrel::FrameFormat& format) {
  std::size_t fit = 0;
  const std::size_t at = format.addressByte ? 1 : 0;
  for (const RecordedExchange& e : recording.exchanges) {
    const auto req = BodyOf(e.request, format.checkMode);
    const auto ans = BodyOf(e.answer, format.checkMode);
    if (req && ans && req->size() > at + 1 && ans->size() > at + 1 && (*req)[at] == (*ans)[at] &&
        ((*req)[at + 1] == (*ans)[at + 1] || (*ans)[at + 1] == 0x2A)) {
      ++fit;
    }
  }
  return fit;
}

std::optional<ostrel::FrameFormat> GuessFormat(const Recording& recording) {
  using ostrel::CheckMode;
  struct Best {
    std::optional<ostrel::FrameFormat> format;
    std::size_t fit = 0;
  };
  Best withChecksum, without;
  for (CheckMode mode : {CheckMode::Crc16, CheckMode::Fcs, CheckMode::Sum, CheckMode::None}) {
    Best& best = mode == CheckMode::None ? without : withChecksum;
    for (bool addressByte : {true, false}) {
      const ostrel::FrameFormat format{addressByte, mode};
      const std::size_t fit = ExchangesThatFit(recording, format);
      if (fit > best.fit) best = {format, fit};
    }
  }
  // Any frame passes "none", a frame a line broke too, so "none" wins only
  // where no checksum holds in half of the exchanges it reads: by chance a
  // one-byte sum holds in a request and its answer once in 65536.
  if (withChecksum.format && withChecksum.fit * 2 >= without.fit) return withChecksum.format;
  return without.format;
}

MadeScenario ScenarioFrom(Recording& recording, const ScenarioChoices& choices) {
  ReaderSettings reader;
  reader.format = choices.format;
  reader.addresses.set();
  struct Seen {
    std::string answer;
    std::string rule;
    std::size_t others = 0;
  };
  std::set<std::uint8_t> addresses;
  std::vector<std::string> order;
  std::map<std::string, Seen> rules;  // by what the request asks
  for (const RecordedExchange& e : recording.exchanges) {
    std::string why;
    const auto request = Understand(reader, e.request, &why);
    const auto body = BodyOf(e.answer, choices.format.checkMode);
    const std::size_t at = choices.format.addressByte ? 1 : 0;
    if (!request) {
      recording.unusable.push_back(e.where + ": the request: " + why);
      continue;
    }
    if (!body || body->size() < at + 2) {
      recording.unusable.push_back(e.where +
                                   ": the answer: " + (body ? "too short" : "wrong checksum"));
      continue;
    }
    const Bytes& b = *body;
    std::string answer;
    if (b[at + 1] == 0x2A && b.size() == at + 3) {
      answer = "status " + HexByteText(b[at + 2]);
    } else if (b[at + 1] == request->command) {
      answer = "data";
      if (b.size() > at + 2)
        answer += " " + Hex(Bytes(b.begin() + static_cast<std::ptrdiff_t>(at + 2), b.end()));
    } else {
      recording.unusable.push_back(e.where + ": the answer is to another command");
      continue;
    }
    std::string key =
        (choices.format.addressByte ? "@" + HexByteText(request->address) + " " : "") +
        HexByteText(request->command) + " params";
    if (!request->params.empty()) key += " " + Hex(request->params);
    std::string rule = key + " " + answer;
    if (choices.keepDelays && e.delayMs) {
      rule += " delay=" + std::to_string(static_cast<long>(std::lround(*e.delayMs)));
    }
    addresses.insert(request->address);
    const auto [it, fresh] = rules.try_emplace(key, Seen{answer, rule, 0});
    if (fresh) {
      order.push_back(key);
    } else if (it->second.answer != answer) {
      ++it->second.others;
    }
  }
  std::ostringstream out;
  const std::size_t n = recording.exchanges.size();
  out << "# Made by zorvan-sim --from-recording from " << n << (n == 1 ? " exchange" : " exchanges")
      << ". Serve it with:\n#   zorvan-sim --check "
      << (choices.format.checkMode == ostrel::CheckMode::None    ? "none"
          : choices.format.checkMode == ostrel::CheckMode::Sum   ? "sum"
          : choices.format.checkMode == ostrel::CheckMode::Crc16 ? "crc16"
                                                                 : "fcs")
      << (choices.format.addressByte ? "" : " --no-address");
  std::string list;
  for (std::uint8_t a : addresses) list += (list.empty() ? "" : ",") + HexByteText(a);
  if (choices.format.addressByte && !list.empty()) out << " --address " << list;
  out << " --scenario FILE\n";
  out << "unseen "
      << (choices.unseen == Unseen::Nack      ? "nack"
          : choices.unseen == Unseen::Silence ? "silence"
                                              : "nearest")
      << "\n";
  for (const std::string& key : order) {
    const Seen& s = rules[key];
    if (s.others > 0) {
      out << "# " << s.others << " other answers to this request were seen; the first is kept\n";
    }
    out << s.rule << "\n";
  }
  return {out.str(), order.size()};
}

}  // namespace zsim
