#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "frame.h"
#include "scenario.h"

namespace zsim {

// One request and the answer it got, as a recording holds them.
struct RecordedExchange {
  ostrel::Bytes request;          // FD .. FE
  ostrel::Bytes answer;           // FD .. FE
  std::optional<double> delayMs;  // from the request's last byte to the answer's first
  std::string where;              // "line 12"
};

struct Recording {
  std::vector<RecordedExchange> exchanges;
  std::vector<std::string> unusable;  // what could not be taken, with where and why
};

// Reads a recording in any of the forms the tools write, told apart line by
// line: JSON Lines of zorvan monitor (one frame an object), zorvan's --json
// output (objects with request_frame and answer_frame, one or one a line),
// or the library's exchange log (hex bytes, with or without dates and marks).
Recording ReadRecording(std::istream& in);

// The frame format the recording's frames were made in: the one whose
// checksums hold for every frame and whose answers carry their request's
// sequence byte where it expects it.
std::optional<ostrel::FrameFormat> GuessFormat(const Recording& recording);

struct ScenarioChoices {
  ostrel::FrameFormat format;
  bool keepDelays = false;
  Unseen unseen = Unseen::Nack;
};

struct MadeScenario {
  std::string text;
  std::size_t rules = 0;
};

// The scenario that answers every request of the recording as it was
// answered: a rule by address, command and parameters. Exchanges it cannot
// use are added to recording.unusable.
MadeScenario ScenarioFrom(Recording& recording, const ScenarioChoices& choices);

}  // namespace zsim
