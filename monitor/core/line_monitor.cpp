#include "line_monitor.h"

#include <algorithm>
#include <utility>

#include "ostrel232.h"
#include "stuffing.h"

namespace zmon {
namespace {

// More held than this while guessing: guess with what is there, so that
// memory stays bounded on a line whose frames tell nothing.
constexpr std::size_t kMostHeld = 256;

MonitorEvent EventOf(MonitorEvent::Kind kind) {
  MonitorEvent e;
  e.kind = kind;
  return e;
}

Bytes BodyOf(ByteView wire) {
  return ostrel::UnstuffBytes(wire.subspan(1, wire.size() >= 2 ? wire.size() - 2 : 0));
}

std::uint32_t MarksOfVerdict(std::uint8_t verdict) {
  switch (verdict) {
    case Z_ERR_CHECKSUM:
      return kBadChecksum;
    case Z_ERR_SEQUENCE:
      return kWrongSequence;
    case Z_ERR_FRAME:
      return kMalformed;
    default:
      return 0;
  }
}

}  // namespace

LineMonitor::LineMonitor(const MonitorSettings& settings)
    : settings_(settings),
      mode_(settings.mode),
      framers_{StreamFramer(Side::Host, settings.silenceUs),
               StreamFramer(Side::Reader, settings.silenceUs),
               StreamFramer(Side::Shared, settings.silenceUs)} {
  if (mode_) {
    MonitorEvent e = EventOf(MonitorEvent::Kind::Mode);
    e.mode = *mode_;
    events_.push_back(std::move(e));
  }
}

void LineMonitor::Feed(Side side, ByteView bytes, std::uint64_t timeUs) {
  std::vector<Segment> out;
  framers_[static_cast<std::size_t>(side)].Feed(bytes, timeUs, out);
  Take(std::move(out));
}

void LineMonitor::Tick(std::uint64_t nowUs) {
  std::vector<Segment> out;
  for (StreamFramer& f : framers_) f.Tick(nowUs, out);
  Take(std::move(out));
  if (!mode_ && !held_.empty() && nowUs - held_.front().startUs > settings_.guessWaitUs)
    DecideMode();
  if (mode_) ExpireUntil(nowUs);
}

void LineMonitor::Finish(std::uint64_t nowUs) {
  std::vector<Segment> out;
  for (StreamFramer& f : framers_) f.Finish(out);
  Take(std::move(out));
  if (!mode_ && !held_.empty()) DecideMode();
  if (mode_) ExpireUntil(nowUs);
}

void LineMonitor::FellBehind(std::uint64_t lostBytes, std::uint64_t timeUs) {
  MonitorEvent e = EventOf(MonitorEvent::Kind::Behind);
  e.timeUs = e.endUs = timeUs;
  e.lostBytes = lostBytes;
  events_.push_back(std::move(e));
}

std::vector<MonitorEvent> LineMonitor::TakeEvents() { return std::exchange(events_, {}); }

void LineMonitor::Take(std::vector<Segment> segments) {
  // The framers of the two directions give out pieces in the order they
  // ended; they are read in the order they started.
  std::stable_sort(segments.begin(), segments.end(),
                   [](const Segment& a, const Segment& b) { return a.startUs < b.startUs; });
  for (Segment& s : segments) {
    if (mode_) {
      Handle(s);
      continue;
    }
    if (s.kind == Segment::Kind::Frame) guess_.Add(s);
    held_.push_back(std::move(s));
    if (guess_.Ready() || held_.size() > kMostHeld) DecideMode();
  }
}

void LineMonitor::DecideMode() {
  mode_ = guess_.Guess();
  MonitorEvent e = EventOf(MonitorEvent::Kind::Mode);
  e.mode = *mode_;
  e.guessed = true;
  e.timeUs = e.endUs = held_.empty() ? 0 : held_.front().startUs;
  events_.push_back(std::move(e));
  for (const Segment& s : std::exchange(held_, {})) Handle(s);
}

void LineMonitor::Handle(const Segment& segment) {
  ExpireUntil(segment.startUs);
  if (segment.kind == Segment::Kind::Frame) {
    HandleFrame(SenderOf(segment), segment);
    return;
  }
  MonitorEvent e = EventOf(segment.kind == Segment::Kind::Noise ? MonitorEvent::Kind::Noise
                                                                : MonitorEvent::Kind::Cut);
  e.side = segment.side;
  e.timeUs = segment.startUs;
  e.endUs = segment.endUs;
  e.wire = segment.wire;
  events_.push_back(std::move(e));
}

// On a shared line an answer opens as the library looks for one (with
// the address byte FD 00); without the address byte, a frame that answers
// the awaited request is the reader's.
Side LineMonitor::SenderOf(const Segment& segment) const {
  if (segment.side != Side::Shared) return segment.side;
  if (mode_->addressByte) return OpensAnswer(segment.wire) ? Side::Reader : Side::Host;
  if (!awaited_) return Side::Host;
  const Bytes body = BodyOf(segment.wire);
  const bool answers = body.size() >= 2 && body[0] == awaited_->sequence &&
                       (body[1] == awaited_->command || body[1] == Z_STATUS_MARK);
  return answers ? Side::Reader : Side::Host;
}

bool LineMonitor::OpensAnswer(ByteView wire) const {
  return !mode_->addressByte || (wire.size() >= 2 && wire[1] == 0x00);
}

void LineMonitor::HandleFrame(Side side, const Segment& segment) {
  MonitorEvent e = EventOf(MonitorEvent::Kind::Frame);
  e.side = side;
  e.timeUs = segment.startUs;
  e.endUs = segment.endUs;
  e.wire = segment.wire;
  e.frame = ++frames_;
  if (side == Side::Host) {
    HandleRequest(segment, e);
  } else {
    HandleReaderFrame(segment, e);
  }
  if (e.decoded.checksumValid == false) e.marks |= kBadChecksum;
  events_.push_back(std::move(e));
}

void LineMonitor::HandleRequest(const Segment& segment, MonitorEvent& e) {
  // A new request while one is awaited: its host gave up waiting.
  if (awaited_) GiveUp(segment.startUs);
  e.role = Role::Request;
  e.decoded = zterm::DecodeRequest(*mode_, e.wire);
  awaited_ = Keys(e.frame, segment);
}

// A frame the reader sends late belongs to the request given up on only
// when it carries that request's sequence.
bool LineMonitor::Answers(const Awaited& request, ByteView wire) const {
  const Bytes body = BodyOf(wire);
  const std::size_t at = mode_->addressByte ? 1 : 0;
  return body.size() > at && body[at] == request.sequence;
}

void LineMonitor::HandleReaderFrame(const Segment& segment, MonitorEvent& e) {
  std::optional<Awaited> none;
  const bool late =
      !awaited_ && givenUp_ && (segment.wire == givenUp_->wire || Answers(*givenUp_, segment.wire));
  const std::optional<Awaited>& request = awaited_ ? awaited_ : late ? givenUp_ : none;
  if (request && segment.wire == request->wire) {
    e.role = Role::Echo;
    e.request = request->frame;
    // Without the address byte the library takes the echo for the answer.
    if (!OpensAnswer(segment.wire) || !awaited_) {
      e.decoded = zterm::DecodeRequest(*mode_, e.wire);
      return;
    }
  }
  if (!OpensAnswer(segment.wire)) {
    e.role = Role::Stray;
    e.decoded = zterm::DecodeRequest(*mode_, e.wire);
    e.marks |= kWithoutRequest;
    return;
  }
  if (e.role == Role::Echo) e.marks |= kEcho;
  e.role = Role::Answer;
  if (!request) {
    e.decoded = zterm::DecodeAnswer(*mode_, e.wire, {});
    e.marks |= kWithoutRequest;
    return;
  }
  const zterm::DecodedAnswer decoded = zterm::DecodeAnswer(*mode_, e.wire, request->wire);
  e.decoded = decoded;
  e.request = request->frame;
  e.latencyUs = segment.startUs - std::min(segment.startUs, request->endUs);
  if (awaited_) {
    e.verdict = decoded.verdict;
    if (decoded.verdict) e.marks |= MarksOfVerdict(*decoded.verdict);
    awaited_.reset();
  } else {
    e.marks |= kLate;
    givenUp_.reset();
  }
}

std::optional<LineMonitor::Awaited> LineMonitor::Keys(std::uint64_t frame,
                                                      const Segment& segment) const {
  const Bytes body = BodyOf(segment.wire);
  const std::size_t skip = mode_->addressByte ? 1 : 0;
  if (body.size() < skip + 2) return std::nullopt;
  return Awaited{frame, segment.wire, body[skip], body[skip + 1], segment.endUs};
}

void LineMonitor::ExpireUntil(std::uint64_t nowUs) {
  if (awaited_ && nowUs > awaited_->endUs && nowUs - awaited_->endUs > settings_.answerTimeoutUs)
    GiveUp(awaited_->endUs + settings_.answerTimeoutUs);
}

void LineMonitor::GiveUp(std::uint64_t nowUs) {
  MonitorEvent e = EventOf(MonitorEvent::Kind::NoAnswer);
  e.timeUs = awaited_->endUs;
  e.endUs = std::max(nowUs, awaited_->endUs);
  e.wire = awaited_->wire;
  e.request = awaited_->frame;
  e.verdict = Z_ERR_TIMEOUT;
  events_.push_back(std::move(e));
  givenUp_ = std::move(awaited_);
  awaited_.reset();
}

}  // namespace zmon
