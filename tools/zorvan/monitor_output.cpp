#include "monitor_output.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "exchange.h"
#include "frame_summary.h"
#include "hex_text.h"

namespace zorvan {
namespace {

using zmon::MonitorEvent;

constexpr std::array<const char*, 4> kCheckNames{"none", "sum", "crc16", "fcs"};

const char* SideName(zmon::Side side) {
  switch (side) {
    case zmon::Side::Host:
      return "host";
    case zmon::Side::Reader:
      return "reader";
    case zmon::Side::Shared:
      return "line";
  }
  return "";
}

const char* RoleName(zmon::Role role) {
  switch (role) {
    case zmon::Role::Request:
      return "request";
    case zmon::Role::Answer:
      return "answer";
    case zmon::Role::Echo:
      return "echo";
    case zmon::Role::Stray:
      return "stray";
  }
  return "";
}

const char* KindName(MonitorEvent::Kind kind) {
  switch (kind) {
    case MonitorEvent::Kind::Mode:
      return "mode";
    case MonitorEvent::Kind::Frame:
      return "frame";
    case MonitorEvent::Kind::Noise:
      return "noise";
    case MonitorEvent::Kind::Cut:
      return "cut";
    case MonitorEvent::Kind::NoAnswer:
      return "no_answer";
    case MonitorEvent::Kind::Behind:
      return "behind";
  }
  return "";
}

std::string Hex(const zterm::Bytes& bytes) { return zterm::StrToHex(bytes); }
std::string Hex(std::uint8_t b) { return zterm::StrToHex({b}); }

// "14:03:07.123456", local time.
std::string Clock(std::uint64_t us) {
  const auto seconds = static_cast<std::time_t>(us / 1'000'000);
  std::tm local{};
  if (const std::tm* t = std::localtime(&seconds)) local = *t;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06u", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<unsigned>(us % 1'000'000));
  return text;
}

// The frame as on the wire, escape pairs in brackets.
std::string WireText(const MonitorEvent& e) {
  const zmon::FrameSummary s = zmon::Summarise(e.decoded);
  std::string text;
  std::size_t at = 0;
  auto next = s.stuffed.begin();
  while (at < e.wire.size()) {
    if (!text.empty()) text += ' ';
    if (next != s.stuffed.end() && next->at == at) {
      text += "[" + Hex(next->wire) + "]";
      at += next->wire.size();
      ++next;
    } else {
      text += Hex(e.wire[at++]);
    }
  }
  return text;
}

std::string ModeText(const zterm::FrameRules& mode) {
  return std::string(kCheckNames[mode.checkMode % 4]) +
         (mode.addressByte ? ", address byte" : ", no address byte");
}

}  // namespace

void MonitorTotals::Add(const MonitorEvent& e) {
  switch (e.kind) {
    case MonitorEvent::Kind::Frame:
      ++frames;
      if (e.role == zmon::Role::Request) ++requests;
      if (e.role == zmon::Role::Answer) ++answers;
      break;
    case MonitorEvent::Kind::NoAnswer:
      ++noAnswer;
      break;
    case MonitorEvent::Kind::Noise:
      ++noise;
      break;
    case MonitorEvent::Kind::Cut:
      ++cut;
      break;
    case MonitorEvent::Kind::Behind:
      lostBytes += e.lostBytes;
      break;
    case MonitorEvent::Kind::Mode:
      break;
  }
  if (e.marks != 0) ++irregular;
}

std::vector<std::string> MarkNames(std::uint32_t marks) {
  static const std::array<std::pair<std::uint32_t, const char*>, 6> kNames{{
      {zmon::kBadChecksum, "bad_checksum"},
      {zmon::kWrongSequence, "wrong_sequence"},
      {zmon::kMalformed, "malformed"},
      {zmon::kWithoutRequest, "without_request"},
      {zmon::kLate, "late"},
      {zmon::kEcho, "echo"},
  }};
  std::vector<std::string> names;
  for (const auto& [bit, name] : kNames) {
    if (marks & bit) names.emplace_back(name);
  }
  return names;
}

nlohmann::json MonitorEventJson(const MonitorEvent& e, zterm::TextLanguage language,
                                const zterm::Catalogue& catalogue) {
  nlohmann::json j;
  j["type"] = KindName(e.kind);
  j["time_us"] = e.timeUs;
  if (e.kind == MonitorEvent::Kind::Mode) {
    j["check"] = kCheckNames[e.mode.checkMode % 4];
    j["address_byte"] = e.mode.addressByte;
    j["guessed"] = e.guessed;
    return j;
  }
  if (e.kind == MonitorEvent::Kind::Behind) {
    j["lost_bytes"] = e.lostBytes;
    return j;
  }
  j["end_us"] = e.endUs;
  j["direction"] = SideName(e.side);
  j["hex"] = Hex(e.wire);
  if (e.request != 0) j["request"] = e.request;
  if (e.verdict) {
    j["verdict"] = {{"code", *e.verdict}, {"text", zterm::ResultText(*e.verdict, language)}};
  }
  if (e.kind != MonitorEvent::Kind::Frame) return j;
  j["frame"] = e.frame;
  j["role"] = RoleName(e.role);
  const zmon::FrameSummary s = zmon::Summarise(e.decoded);
  if (s.address) j["address"] = Hex(*s.address);
  if (s.sequence) j["sequence"] = Hex(*s.sequence);
  if (s.command) j["command"] = Hex(*s.command);
  if (s.status) j["status"] = Hex(*s.status);
  j["data"] = Hex(s.data);
  if (e.role == zmon::Role::Request && s.command) {
    const std::string name = zmon::CommandName(catalogue, *s.command, s.data);
    if (!name.empty()) j["name"] = name;
  }
  if (e.decoded.checksumValid) {
    j["checksum"] = {{"hex", Hex(s.checksum)},
                     {"valid", *e.decoded.checksumValid},
                     {"expected", Hex(e.decoded.expectedChecksum)}};
  }
  j["stuffed"] = nlohmann::json::array();
  for (const auto& pair : s.stuffed) {
    j["stuffed"].push_back({{"at", pair.at}, {"wire", Hex(pair.wire)}, {"value", Hex(pair.value)}});
  }
  if (e.latencyUs) j["latency_us"] = *e.latencyUs;
  j["marks"] = MarkNames(e.marks);
  return j;
}

MonitorOutput::MonitorOutput(std::ostream& out, bool json, bool colour,
                             zterm::TextLanguage language, zterm::Catalogue catalogue)
    : out_(out),
      json_(json),
      colour_(colour),
      language_(language),
      catalogue_(std::move(catalogue)) {}

void MonitorOutput::Start(const std::string& line) {
  if (json_) {
    out_ << JsonText({{"type", "start"}, {"line", line}}) << std::endl;
  } else {
    out_ << "monitor: " << line << " (Ctrl+C ends)" << std::endl;
  }
}

void MonitorOutput::Show(const MonitorEvent& e) {
  if (json_) {
    out_ << JsonText(MonitorEventJson(e, language_, catalogue_)) << std::endl;
  } else {
    out_ << Line(e) << std::endl;
  }
}

void MonitorOutput::End(const MonitorTotals& t, const std::string& reason) {
  if (json_) {
    out_ << JsonText({{"type", "end"},
                      {"reason", reason},
                      {"frames", t.frames},
                      {"requests", t.requests},
                      {"answers", t.answers},
                      {"no_answer", t.noAnswer},
                      {"noise", t.noise},
                      {"cut", t.cut},
                      {"irregular_frames", t.irregular},
                      {"lost_bytes", t.lostBytes}})
         << std::endl;
    return;
  }
  out_ << "monitor: " << reason << "; " << t.frames << " frames (" << t.requests << " requests, "
       << t.answers << " answers), " << t.noAnswer << " without answer, " << t.noise << " noise, "
       << t.cut << " cut, " << t.irregular << " irregular"
       << (t.lostBytes ? ", " + std::to_string(t.lostBytes) + " bytes not decoded (fell behind)"
                       : "")
       << std::endl;
}

std::string MonitorOutput::Paint(const std::string& text, const char* colour) const {
  return colour_ ? std::string("\033[") + colour + "m" + text + "\033[0m" : text;
}

std::string MonitorOutput::Line(const MonitorEvent& e) const {
  const std::string when = Clock(e.timeUs) + " ";
  switch (e.kind) {
    case MonitorEvent::Kind::Mode:
      return Paint(std::string("mode: ") + ModeText(e.mode) + (e.guessed ? " (guessed)" : ""), "1");
    case MonitorEvent::Kind::Frame:
      return when + FrameLine(e);
    case MonitorEvent::Kind::Noise:
      return when + Paint(std::string(SideName(e.side)) + " noise: " + Hex(e.wire), "33");
    case MonitorEvent::Kind::Cut:
      return when + Paint(std::string(SideName(e.side)) + " frame cut: " + Hex(e.wire), "31");
    case MonitorEvent::Kind::NoAnswer:
      return Clock(e.endUs) + " " +
             Paint("no answer to #" + std::to_string(e.request) + " within " +
                       Duration(static_cast<double>(e.endUs - e.timeUs) / 1000) + ": " +
                       zterm::ResultText(Z_ERR_TIMEOUT, language_),
                   "31");
    case MonitorEvent::Kind::Behind:
      return when +
             Paint("fell behind: " + std::to_string(e.lostBytes) + " bytes not decoded", "1;31");
  }
  return "";
}

std::string MonitorOutput::FrameLine(const MonitorEvent& e) const {
  const zmon::FrameSummary s = zmon::Summarise(e.decoded);
  std::string text =
      "#" + std::to_string(e.frame) + " " + SideName(e.side) + " " + RoleName(e.role);
  if (e.request != 0) text += " to #" + std::to_string(e.request);
  if (s.address) text += " addr " + Hex(*s.address);
  if (s.sequence) text += " seq " + Hex(*s.sequence);
  if (s.status) {
    text += " status " + Hex(*s.status);
  } else if (s.command) {
    text += " cmd " + Hex(*s.command);
    if (e.role == zmon::Role::Request) {
      const std::string name = zmon::CommandName(catalogue_, *s.command, s.data);
      if (!name.empty()) text += " (" + name + ")";
    }
  }
  if (!s.data.empty()) text += " data " + Hex(s.data);
  if (e.decoded.checksumValid) text += *e.decoded.checksumValid ? " sum ok" : " SUM BAD";
  if (e.latencyUs) text += " after " + Duration(static_cast<double>(*e.latencyUs) / 1000);
  if (e.verdict) text += ": " + zterm::ResultText(*e.verdict, language_);
  for (const std::string& mark : MarkNames(e.marks)) text += " [" + mark + "]";
  text += "  " + WireText(e);
  const char* colour = e.marks != 0                    ? "31"
                       : e.role == zmon::Role::Request ? "36"
                       : e.role == zmon::Role::Answer  ? "32"
                                                       : "33";
  return Paint(text, colour);
}

}  // namespace zorvan
