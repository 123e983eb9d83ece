#include <algorithm>
#include <memory>

#include "answer_timer.h"
#include "millisecond_clock.h"
#include "network_answer.h"
#include "shipped_transports.h"
#include "socket.h"

namespace ostrel {
namespace {

// The socket, the answer collector and the room for received bytes are made
// once and kept, so that a steady exchange allocates nothing of its own; the
// connection itself is new for every exchange and closed at its end.
class NetworkExchange final : public Transport {
 public:
  TransportResult Exchange(ExchangeContext& context, ByteView request) override {
    TransportResult result = ExchangeOnce(context, request);
    socket_.Close();
    return result;
  }

 private:
  TransportResult ExchangeOnce(ExchangeContext& context, ByteView request) {
    // A host that never answers the connection (gone, or behind a firewall
    // that drops it) would hold the exchange for the system's own connect
    // timeout, minutes; the answer's timeout bounds it instead, and a bit
    // more: a connection request that is lost, or meets what is left of the
    // exchange before on the same ports, is sent again a second later, and
    // that one must still get through.
    constexpr std::uint32_t kOneRetransmissionMs = 1100;
    const std::uint32_t connectMs =
        context.port.ReadTotalTimeout > UINT32_MAX - kOneRetransmissionMs
            ? UINT32_MAX
            : context.port.ReadTotalTimeout + kOneRetransmissionMs;
    if (!socket_.Connect(context.ipProto, context.remote, connectMs)) return {Z_ERR_OPEN, {}};
    context.BeforeSend(request);
    if (socket_.Send(request) != request.size()) return {Z_ERR_SEND, {}};
    return Receive(context, request);
  }

  TransportResult Receive(ExchangeContext& context, ByteView request) {
    NetworkAnswer& answer = answer_;
    answer.Reset(context.addressByte);
    AnswerTimer timer(context.port, MillisecondCounter());
    std::uint8_t* chunk = Chunk();
    // A stream the reader closed has nothing more to say; the wait then
    // runs out its timeouts without watching the socket.
    bool peerClosed = false;
    for (bool done = false; !done;) {
      std::size_t count = 0;
      const int wait = timer.WaitMs(answer.Started());
      if (peerClosed) {
        SleepMilliseconds(static_cast<std::uint32_t>(wait));
      } else {
        switch (socket_.Read(chunk, Socket::kMaxDatagram, wait, &count)) {
          case Socket::ReadStatus::Failed:
            context.savedAnswer = answer.Received();
            return {Z_ERR_RECEIVE, {}};
          case Socket::ReadStatus::Refused:
            // Nobody serves the reader's port: the exchange never reached
            // a reader, as when the socket cannot connect, so it ends with
            // 254 and, like that failure, leaves the saved answer of the
            // exchange before (a failed read replaces it with what came).
            return {Z_ERR_OPEN, {}};
          case Socket::ReadStatus::Closed:
            peerClosed = true;
            break;
          case Socket::ReadStatus::Data:
          case Socket::ReadStatus::Nothing:
            break;
        }
      }
      timer.Tick(MillisecondCounter());
      if (count > 0) {
        // Asked only of what comes back as the request itself, so that an
        // ordinary answer costs no call: no reader is there, as when the
        // connection is refused.
        if (answer.Received().empty() && HeardItself(chunk, count, request) &&
            socket_.ConnectedToItself(context.remote))
          return {Z_ERR_OPEN, {}};
        answer.Append(ByteView(chunk, count));
        timer.BytesArrived();
      }
      done = answer.Complete() || timer.Expired(answer.Started());
    }
    return EndOfWait(context, answer);
  }

  static bool HeardItself(const std::uint8_t* chunk, std::size_t count, ByteView request) {
    const std::size_t n = std::min(count, request.size());
    return std::equal(chunk, chunk + n, request.begin());
  }

  // Room for the largest datagram, made once and kept for every exchange of
  // this transport. Left unfilled: only what recv writes is read.
  std::uint8_t* Chunk() {
    if (!chunk_) chunk_.reset(new std::uint8_t[Socket::kMaxDatagram]);
    return chunk_.get();
  }

  Socket socket_;
  NetworkAnswer answer_{true};
  std::unique_ptr<std::uint8_t[]> chunk_;
};

}  // namespace

std::unique_ptr<Transport> MakeNetworkTransport() { return std::make_unique<NetworkExchange>(); }

}  // namespace ostrel
