// The answer path of Z_IO: whatever a reader sends goes through the serial
// or network answer collector and the frame checks into the caller's buffer.
//
// Input: an options byte, the command byte, the size of the pieces the
// bytes arrive in (0: all at once), then what the reader sends. Options:
//   bits 0-1  check mode          bit 2  no address byte
//   bit 3     network collector   bit 4  repair
// With repair, the reader's bytes are an answer body (address, sequence,
// command echo or status mark, data) whose sequence and checksum are set
// right before it is stuffed and framed, so that mutations get past the
// checksum and sequence checks to the checks after them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "frame.h"
#include "fuzz_check.h"
#include "library.h"
#include "network_answer.h"
#include "serial_answer.h"
#include "stuffing.h"

namespace {

using ostrel::Bytes;
using ostrel::ByteView;

struct Reader {
  bool network = false;
  bool repair = false;
  std::size_t piece = 0;
  Bytes sent;
};

// The answer frame a reader would send for body: the request's sequence in
// its place, the checksum after it, stuffed and framed.
Bytes RepairedFrame(const ostrel::FrameFormat& format, ByteView request, Bytes body) {
  const Bytes requestBody = ostrel::UnstuffBytes(request.subspan(1, request.size() - 2));
  const std::size_t seqAt = format.addressByte ? 1 : 0;
  if (body.size() > seqAt) body[seqAt] = requestBody[seqAt];
  ostrel::AppendChecksum(body, format.checkMode);
  return ostrel::WrapFrame(body);
}

// A transport whose reader answers with the fuzzer's bytes, through the
// same collector and end of wait as the real transports.
class InMemoryTransport final : public ostrel::Transport {
 public:
  InMemoryTransport(const Reader& reader, ostrel::FrameFormat format)
      : reader_(reader), format_(format) {}

  ostrel::TransportResult Exchange(ostrel::ExchangeContext& context, ByteView request) override {
    context.BeforeSend(request);
    const Bytes bytes =
        reader_.repair ? RepairedFrame(format_, request, reader_.sent) : reader_.sent;
    const std::size_t piece =
        reader_.piece == 0 ? std::max<std::size_t>(bytes.size(), 1) : reader_.piece;
    return reader_.network ? Collect<ostrel::NetworkAnswer>(context, bytes, piece)
                           : Collect<ostrel::SerialAnswer>(context, bytes, piece);
  }

 private:
  template <typename Answer>
  static ostrel::TransportResult Collect(ostrel::ExchangeContext& context, const Bytes& bytes,
                                         std::size_t piece) {
    Answer answer(context.addressByte);
    for (std::size_t at = 0; at < bytes.size() && !answer.Complete(); at += piece) {
      const ByteView part = ByteView(bytes).subspan(at, std::min(piece, bytes.size() - at));
      if constexpr (std::is_same_v<Answer, ostrel::NetworkAnswer>) {
        answer.Append(part);
      } else {
        for (std::uint8_t b : part) {
          if (answer.Take(b)) break;
        }
      }
    }
    return ostrel::EndOfWait(context, answer);
  }

  const Reader& reader_;
  ostrel::FrameFormat format_;
};

constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kGuardByte = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t options = data[0];
  const std::uint8_t command = data[1];
  Reader reader{(options & 8) != 0, (options & 16) != 0, data[2], Bytes(data + 3, data + size)};
  const ostrel::FrameFormat format{(options & 4) == 0, static_cast<ostrel::CheckMode>(options & 3)};

  ostrel::Library library(std::make_unique<InMemoryTransport>(reader, format),
                          std::make_unique<InMemoryTransport>(reader, format), 0);
  const TProtocolParams protocol{static_cast<std::uint8_t>(format.addressByte ? 0 : 1),
                                 {},
                                 static_cast<std::uint32_t>(format.checkMode)};
  library.SetProtocolParams(&protocol);
  if (reader.network) {
    TSockAddrIn remote{};
    remote.Addr = 0x0100007F;
    library.SetIPParams(0, remote);
  } else {
    TPortParams port{};
    port.Size = sizeof port;
    port.ComPort = 1;
    library.SetPortParams(&port);
  }

  const std::uint8_t params[] = {0xFD, 0xFE, 0xFF, 0x00};
  std::uint8_t answer[Z_MAX_ANSWER_DATA + kGuard];
  std::memset(answer, kGuardByte, sizeof answer);
  std::int32_t answerLen = -1;
  const std::uint8_t code = library.IO(0x00, command, sizeof params, params, &answerLen, answer);

  FuzzCheck(answerLen >= 0 && answerLen <= Z_MAX_ANSWER_DATA, "answer length within 0..255");
  FuzzCheck(code == Z_OK || answerLen == 0, "no answer data unless the result is 0");
  FuzzCheck(std::all_of(answer + Z_MAX_ANSWER_DATA, answer + sizeof answer,
                        [](std::uint8_t b) { return b == kGuardByte; }),
            "nothing written past the answer buffer");
  FuzzCheck(std::all_of(answer + answerLen, answer + Z_MAX_ANSWER_DATA,
                        [](std::uint8_t b) { return b == kGuardByte; }),
            "nothing written past the answer length");

  std::int32_t savedLen = 0;
  library.LastAnswer(&savedLen, nullptr);
  FuzzCheck(static_cast<std::size_t>(savedLen) <= reader.sent.size() * 2 + 8,
            "the saved answer holds no more than was sent");
  return 0;
}
