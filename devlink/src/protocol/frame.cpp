#include "frame.h"

#include "ostrel232.h"
#include "stuffing.h"

namespace ostrel {
namespace {

// The shortest answer frame that can be read at all, delimiters included.
constexpr std::size_t kMinAnswerFrame = 5;

AnswerView Fail(std::uint8_t code) { return AnswerView{code, {}}; }

}  // namespace

Bytes BuildRequestFrame(const FrameFormat& format, std::uint8_t address, std::uint8_t sequence,
                        std::uint8_t command, ByteView params) {
  Bytes body;
  Bytes frame;
  BuildRequestFrame(format, address, sequence, command, params, body, frame);
  return frame;
}

void BuildRequestFrame(const FrameFormat& format, std::uint8_t address, std::uint8_t sequence,
                       std::uint8_t command, ByteView params, Bytes& body, Bytes& frame) {
  body.clear();
  body.reserve(params.size() + 5);
  if (format.addressByte) body.push_back(address);
  body.push_back(sequence);
  body.push_back(command);
  body.insert(body.end(), params.begin(), params.end());
  AppendChecksum(body, format.checkMode);
  WrapFrame(body, frame);
}

AnswerCheck CheckAnswerFrame(const FrameFormat& format, ByteView frame, std::uint8_t sequence,
                             std::uint8_t command, std::size_t maxData) {
  Bytes body;
  const AnswerView checked = CheckAnswerFrame(format, frame, sequence, command, maxData, body);
  return AnswerCheck{checked.code, Bytes(checked.data.begin(), checked.data.end())};
}

AnswerView CheckAnswerFrame(const FrameFormat& format, ByteView frame, std::uint8_t sequence,
                            std::uint8_t command, std::size_t maxData, Bytes& body) {
  if (frame.empty()) return Fail(Z_ERR_TIMEOUT);
  if (frame.size() < kMinAnswerFrame) return Fail(Z_ERR_FRAME);

  UnstuffBytes(frame.subspan(1, frame.size() - 2), body);
  if (!ChecksumMatches(body, format.checkMode)) return Fail(Z_ERR_CHECKSUM);

  ByteView rest = ByteView(body).first(body.size() - ChecksumLength(format.checkMode));
  if (format.addressByte) rest = rest.subspan(rest.empty() ? 0 : 1);

  // Sequence and mark or echo are needed, and a status answer needs its byte.
  if (rest.size() < 2 || (rest[1] == Z_STATUS_MARK && rest.size() < 3)) return Fail(Z_ERR_FRAME);
  if (rest[0] != sequence) return Fail(Z_ERR_SEQUENCE);
  if (rest[1] == Z_STATUS_MARK) return Fail(rest[2]);
  if (rest[1] != command) return Fail(Z_ERR_FRAME);

  const ByteView data = rest.subspan(2);
  if (data.size() > maxData) return Fail(Z_ERR_FRAME);
  return AnswerView{Z_OK, data};
}

}  // namespace ostrel
