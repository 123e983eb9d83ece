#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "frame_decoder.h"
#include "mode_guess.h"
#include "stream_framer.h"

namespace zmon {

struct MonitorSettings {
  std::optional<zterm::FrameRules> mode;  // none: guessed from the traffic
  // How long the host waits for an answer (its ReadTotalTimeout), and the
  // silence allowed inside a frame (ReadNextByteTimeout).
  std::uint64_t answerTimeoutUs = 1'000'000;
  std::uint64_t silenceUs = 100'000;
  // The longest a guess waits for frames that tell the mode.
  std::uint64_t guessWaitUs = 1'000'000;
};

// What a frame was on the line.
enum class Role {
  Request,  // from the host
  Answer,   // from the reader, opening as an answer does
  Echo,     // the request heard back on the reader's side
  Stray,    // from the reader, but opening as no answer does
};

// Irregularities, as bits of MonitorEvent::marks.
enum Mark : std::uint32_t {
  kBadChecksum = 1u << 0,     // the checksum does not hold in the frame's mode
  kWrongSequence = 1u << 1,   // the answer's sequence is not its request's
  kMalformed = 1u << 2,       // the answer cannot be read (too short, wrong command)
  kWithoutRequest = 1u << 3,  // an answer no request awaited
  kLate = 1u << 4,            // the answer to a request its host gave up on
  kEcho = 1u << 5,            // the request itself, taken as its answer
};

struct MonitorEvent {
  enum class Kind {
    Mode,      // the mode the frames are read in, given or guessed
    Frame,     // a whole frame
    Noise,     // bytes outside any frame
    Cut,       // a frame that never ended
    NoAnswer,  // a request whose answer did not come in time
    Behind,    // bytes the monitor could not keep up with, not decoded
  };
  Kind kind = Kind::Frame;
  Side side = Side::Host;  // a frame's sender, once told from a shared line
  std::uint64_t timeUs = 0;
  std::uint64_t endUs = 0;
  Bytes wire;

  zterm::FrameRules mode;  // Mode
  bool guessed = false;    // Mode

  std::uint64_t frame = 0;  // Frame: its number, from 1, in the order frames ended
  Role role = Role::Request;
  zterm::DecodedFrame decoded;
  // Answer: what the library makes of it (a result code of Z_IO); NoAnswer:
  // 255, the library's timeout.
  std::optional<std::uint8_t> verdict;
  // Answer, Echo, a late answer and NoAnswer: the request's frame number.
  std::uint64_t request = 0;
  std::optional<std::uint64_t> latencyUs;  // from the request's end to the answer's start
  std::uint32_t marks = 0;

  std::uint64_t lostBytes = 0;  // Behind
};

// Reads both directions of a line as they come and says what happened on
// it: frames decoded in the line's mode, each answer paired with its
// request and judged as the library judges it, and every irregularity.
// Times are the caller's (microseconds); nothing here reads a clock.
class LineMonitor {
 public:
  explicit LineMonitor(const MonitorSettings& settings);

  void Feed(Side side, ByteView bytes, std::uint64_t timeUs);
  // Nothing came until nowUs: frames cut by silence, requests left
  // without an answer, a guess that has waited long enough.
  void Tick(std::uint64_t nowUs);
  // The line is closed: everything held is given out.
  void Finish(std::uint64_t nowUs);
  // lostBytes were read but could not be decoded in time.
  void FellBehind(std::uint64_t lostBytes, std::uint64_t timeUs);

  // The events since the last call, in order.
  std::vector<MonitorEvent> TakeEvents();
  const std::optional<zterm::FrameRules>& Mode() const { return mode_; }

 private:
  struct Awaited {
    std::uint64_t frame;
    Bytes wire;
    std::uint8_t sequence;
    std::uint8_t command;
    std::uint64_t endUs;
  };

  void Take(std::vector<Segment> segments);
  void DecideMode();
  void Handle(const Segment& segment);
  void HandleFrame(Side side, const Segment& segment);
  void HandleRequest(const Segment& segment, MonitorEvent& e);
  void HandleReaderFrame(const Segment& segment, MonitorEvent& e);
  Side SenderOf(const Segment& segment) const;
  bool OpensAnswer(ByteView wire) const;
  bool Answers(const Awaited& request, ByteView wire) const;
  std::optional<Awaited> Keys(std::uint64_t frame, const Segment& segment) const;
  void ExpireUntil(std::uint64_t nowUs);
  void GiveUp(std::uint64_t nowUs);

  MonitorSettings settings_;
  std::optional<zterm::FrameRules> mode_;
  std::array<StreamFramer, 3> framers_;
  ModeGuess guess_;
  std::vector<Segment> held_;  // while the mode is guessed
  std::optional<Awaited> awaited_;
  std::optional<Awaited> givenUp_;  // the last request left without an answer
  std::uint64_t frames_ = 0;
  std::vector<MonitorEvent> events_;
};

}  // namespace zmon
