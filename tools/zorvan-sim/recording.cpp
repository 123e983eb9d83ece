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

// A frame object of zorvan monitor's JSON Lines, or nothing.
std::optional<TimedFrame> MonitorFrame(const json& j, const std::string& where) {
  const auto dir = Text(j, {"dir", "direction"});
  const auto raw = Text(j, {"raw", "frame", "bytes"});
  if (!dir || !raw || j.contains("request_frame")) return {};
  const auto bytes = HexText(*raw);
  if (!bytes) return {};
  TimedFrame f;
  f.request = *dir == "request" || *dir == "host" || *dir == "to_reader" || *dir == "tx";
  f.frame = *bytes;
  f.startUs = Number(j, "time_us");
  f.endUs = Number(j, "end_us");
  f.where = where;
  return f;
}

// Pairs each answer with the request before it that carries the same
// sequence byte (at the second place with an address byte, else the first;
// both are tried, as the format may not be known yet).
void PairFrames(const std::vector<TimedFrame>& frames, Recording& r) {
  const TimedFrame* pending = nullptr;
  for (const TimedFrame& f : frames) {
    if (!IsFrame(f.frame)) {
      r.unusable.push_back(f.where + ": not a whole frame FD .. FE");
      continue;
    }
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

}  // namespace

Recording ReadRecording(std::istream& in) {
  Recording r;
  std::vector<TimedFrame> monitorFrames;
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
      if (auto f = MonitorFrame(j, at)) {
        monitorFrames.push_back(*f);
      } else {
        TakeExchanges(j, at, r);
      }
      continue;
    }
    for (Bytes& f : FramesIn(line)) logFrames.emplace_back(std::move(f), where);
  }
  if (!jsonText.empty())
    r.unusable.push_back("line " + std::to_string(jsonStart) + ": JSON that does not end");
  PairFrames(monitorFrames, r);
  TakeLogFrames(logFrames, r);
  return r;
}

std::optional<ostrel::FrameFormat> GuessFormat(const Recording& recording) {
  using ostrel::CheckMode;
  std::optional<ostrel::FrameFormat> best;
  std::size_t bestScore = 0;
  // The modes with a checksum first: any frame passes "none".
  for (CheckMode mode : {CheckMode::Crc16, CheckMode::Fcs, CheckMode::Sum, CheckMode::None}) {
    for (bool addressByte : {true, false}) {
      std::size_t score = 0;
      const std::size_t at = addressByte ? 1 : 0;
      for (const RecordedExchange& e : recording.exchanges) {
        const auto req = BodyOf(e.request, mode);
        const auto ans = BodyOf(e.answer, mode);
        // The answer repeats the sequence byte, then the command or 2A.
        if (req && ans && req->size() > at + 1 && ans->size() > at + 1 &&
            (*req)[at] == (*ans)[at] &&
            ((*req)[at + 1] == (*ans)[at + 1] || (*ans)[at + 1] == 0x2A)) {
          ++score;
        }
      }
      if (score > bestScore) {
        bestScore = score;
        best = ostrel::FrameFormat{addressByte, mode};
      }
    }
  }
  return best;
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
  out << "# Made by zorvan-sim --from-recording from " << recording.exchanges.size()
      << " exchanges. Serve it with:\n#   zorvan-sim --check "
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
