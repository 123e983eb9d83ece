#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hex_text.h"

namespace zterm {

// The rules an exchange ran under, as the settings stood when it ran: they
// say how its frames were built and where its answer was looked for.
struct FrameRules {
  bool addressByte = true;
  std::uint32_t checkMode = 1;  // 0 none, 1 sum, 2 CRC16, 3 FCS
  bool network = false;         // the answer is looked for as over TCP or UDP
};

enum class FieldKind {
  Noise,       // received before the answer, not part of any frame
  Echo,        // the request itself, received back before the answer
  Start,       // FD
  Address,     // the reader's address (00 in an answer)
  Sequence,    // the sequence number
  Command,     // the command byte, echoed by a data answer
  StatusMark,  // 2A: a status answer
  Status,      // the reader's status byte
  Data,        // parameters of a request, data of an answer
  Ignored,     // behind a status byte; the library reads no further
  Checksum,
  End,         // FE, or whatever byte the library took as the frame's end
  Unfinished,  // an answer that started and never ended
};

// One byte of a frame body and what carried it on the wire: itself, or an
// escape pair (FF 00, FF 01, FF 02).
struct WireByte {
  std::uint8_t value;
  Bytes wire;
  bool Stuffed() const { return wire.size() == 2; }
};

struct FrameField {
  FieldKind kind;
  std::vector<WireByte> bytes;
};

struct DecodedFrame {
  // Every byte given, in order, each in exactly one field.
  std::vector<FrameField> fields;
  // Only for a whole frame whose mode carries a checksum: whether it holds.
  std::optional<bool> checksumValid;
  // The checksum the bytes before it give, in wire order (unstuffed).
  Bytes expectedChecksum;
};

struct DecodedAnswer : DecodedFrame {
  // What the library makes of the answer frame (a result code of Z_IO);
  // none when no whole answer frame was received.
  std::optional<std::uint8_t> verdict;
  // The answer frame is the request itself: an echo taken as the answer,
  // as a line without address bytes allows.
  bool isEcho = false;
};

// Takes a request frame (FD, stuffed body, FE) apart.
DecodedFrame DecodeRequest(const FrameRules& rules, const Bytes& frame);

// Takes apart everything received in an exchange: what came before the
// answer frame (the request's echo, noise), the frame itself as the library
// found it, and its verdict checked against the request.
DecodedAnswer DecodeAnswer(const FrameRules& rules, const Bytes& received, const Bytes& request);

// Whether the frames the library saved after an exchange that ended with
// code are that exchange's own: failures before sending leave the previous
// request, and failures before receiving the previous answer. A reader's
// status byte that happens to equal such a code still brings its answer.
bool RequestIsOwn(std::uint8_t code);
bool ReceivedIsOwn(std::uint8_t code, const FrameRules& rules, const Bytes& received,
                   const Bytes& request);

// The field's name as the decoder shows it.
const char* FieldName(FieldKind kind);

}  // namespace zterm
