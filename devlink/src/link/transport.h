#pragma once

#include <cstdint>

#include "bytes.h"
#include "exchange_log.h"
#include "ostrel232.h"

namespace ostrel {

// What a transport is given for one exchange: the settings it reads and the
// library state it updates.
struct ExchangeContext {
  const TPortParams& port;
  std::int32_t ipProto;
  const TSockAddrIn& remote;
  bool addressByte;    // an answer opens with FD 00 rather than any FD
  Bytes& savedAnswer;  // replaced with everything received once the wait ends
  ExchangeLog& log;
  const TLogParams& logParams;
  ByteView savedRequest;

  // Just before sending: the request entry of the log.
  void BeforeSend(ByteView request) {
    log.WriteEntry(logParams, LogDirection::Request, request, savedRequest);
  }

  // When the wait ends: everything received goes to the log as the answer
  // entry and becomes the saved answer.
  void AfterWait(ByteView received) {
    log.WriteEntry(logParams, LogDirection::Answer, received, savedRequest);
    savedAnswer.assign(received.begin(), received.end());
  }
};

struct TransportResult {
  std::uint8_t code = Z_ERR_TIMEOUT;
  // From the opening FD to the end of what was received, a view of the
  // saved answer (ExchangeContext::savedAnswer, which outlives it); empty
  // unless code 0.
  ByteView answerFrame;
};

// How a wait ends, by what the transport's answer collector saw: the log
// entry and the saved answer, then a frame too long to be taken (249), none
// complete (255) or the answer frame (0).
template <typename Answer>
TransportResult EndOfWait(ExchangeContext& context, const Answer& answer) {
  context.AfterWait(answer.Received());
  if (answer.Overlong()) return {Z_ERR_FRAME, {}};
  if (!answer.Complete()) return {Z_ERR_TIMEOUT, {}};
  return {Z_OK, ByteView(context.savedAnswer).subspan(answer.FrameStart())};
}

// One way of reaching a reader. Exchange sends the whole request frame,
// gathers the answer until a complete frame or a timeout, and holds its port
// or socket for this exchange only.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual TransportResult Exchange(ExchangeContext& context, ByteView request) = 0;
};

}  // namespace ostrel
