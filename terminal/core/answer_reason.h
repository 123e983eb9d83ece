#pragma once

#include <cstdint>
#include <string>

#include "hex_text.h"
#include "result_texts.h"

namespace zterm {

// An exchange that ended without an answer the library could take, as far
// as its end tells: what came in, in what time, under which settings.
struct TAnswerWait {
  std::uint8_t code = 0;
  Bytes received;  // everything this exchange received
  std::int32_t ms = 0;
  bool network = false;
  // The port settings as the library was given them, in milliseconds.
  std::uint32_t baudRate = 0;  // of a serial line
  std::uint32_t totalTimeout = 0;
  std::uint32_t nextByteTimeout = 0;
};

// Why no answer was taken, for the user beside the result: what came in,
// which timeout ran out and what to change. Empty for results that are
// about something else (an answer taken, the port, the reader's status).
// The terminal and the command line say the same.
std::string NoAnswerReason(const TAnswerWait& wait, TextLanguage language);

}  // namespace zterm
