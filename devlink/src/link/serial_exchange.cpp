#include <array>

#include "answer_timer.h"
#include "millisecond_clock.h"
#include "port_lock.h"
#include "serial_answer.h"
#include "serial_port.h"
#include "shipped_transports.h"

namespace ostrel {
namespace {

// The lock and the port objects are kept from one exchange to the next (what
// they learnt of the line stays with them), but each exchange takes the lock
// and opens the line afresh and gives both up before it returns.
class SerialExchange final : public Transport {
 public:
  TransportResult Exchange(ExchangeContext& context, ByteView request) override {
    TransportResult result = Run(context, request, lock_, port_, answer_);
    // The port closes before the lock goes, however the exchange ended.
    port_.Close();
    lock_.Release();
    return result;
  }

 private:
  static TransportResult Run(ExchangeContext& context, ByteView request, PortLock& lock,
                             SerialPort& port, SerialAnswer& answer) {
    const int comPort = context.port.ComPort;
    const std::uint32_t waitMs = context.port.WaitPortTimeout;
    // One wait for both: the lock of the port number, then the line itself,
    // which another program, or this library under another port number, may
    // have.
    const std::uint32_t start = MillisecondCounter();
    switch (lock.Acquire(comPort, waitMs)) {
      case PortLock::Outcome::Acquired:
        break;
      case PortLock::Outcome::TimedOut:
        return {Z_ERR_PORT_BUSY, {}};
      case PortLock::Outcome::Failed:
        return {Z_ERR_PORT_LOCK, {}};
    }
    switch (port.OpenPort(comPort, start, waitMs)) {
      case SerialPort::OpenStatus::Opened:
        break;
      case SerialPort::OpenStatus::Busy:
        return {Z_ERR_PORT_BUSY, {}};
      case SerialPort::OpenStatus::Failed:
        return {Z_ERR_OPEN, {}};
    }
    port.Configure(context.port.BaudRate);
    port.Purge();

    context.BeforeSend(request);
    if (port.Write(request) != request.size()) return {Z_ERR_SEND, {}};

    TransportResult result = Receive(context, port, answer);
    if (result.code != Z_ERR_RECEIVE) port.Purge();
    return result;
  }

  static TransportResult Receive(ExchangeContext& context, SerialPort& port, SerialAnswer& answer) {
    answer.Restart(context.addressByte);
    AnswerTimer timer(context.port, MillisecondCounter());
    std::array<std::uint8_t, 4096> chunk;
    for (bool done = false; !done;) {
      std::size_t count = 0;
      const auto status =
          port.Read(chunk.data(), chunk.size(), timer.WaitMs(answer.Started()), &count);
      if (status == SerialPort::ReadStatus::Failed) {
        context.savedAnswer = answer.Received();
        return {Z_ERR_RECEIVE, {}};
      }
      timer.Tick(MillisecondCounter());
      if (count > 0) timer.BytesArrived();
      // Bytes after the closing FE are not kept; the purge drops them.
      for (std::size_t i = 0; i < count && !done; ++i) done = answer.Take(chunk[i]);
      done = done || timer.Expired(answer.Started());
    }
    return EndOfWait(context, answer);
  }

  PortLock lock_;
  SerialPort port_;
  SerialAnswer answer_{true};  // made anew for every exchange, in the room it keeps
};

}  // namespace

std::unique_ptr<Transport> MakeSerialTransport() { return std::make_unique<SerialExchange>(); }

}  // namespace ostrel
