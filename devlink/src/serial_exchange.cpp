#include <algorithm>
#include <array>
#include <limits>

#include "millisecond_clock.h"
#include "port_lock.h"
#include "serial_answer.h"
#include "serial_port.h"
#include "transports.h"

namespace ostrel {
namespace {

// How long to wait for bytes before one of the timeouts could end the wait:
// one millisecond past the nearer deadline, as the comparisons are strict.
int WaitBeforeDeadline(std::uint32_t now, std::uint32_t t0, std::uint32_t tLast, bool started,
                       const TPortParams& port) {
  const std::uint32_t sinceStart = now - t0;
  std::uint64_t wait = sinceStart > port.ReadTotalTimeout
                           ? 0
                           : std::uint64_t{port.ReadTotalTimeout} - sinceStart + 1;
  if (started) {
    const std::uint32_t sinceLast = now - tLast;
    const std::uint64_t next = sinceLast > port.ReadNextByteTimeout
                                   ? 0
                                   : std::uint64_t{port.ReadNextByteTimeout} - sinceLast + 1;
    wait = std::min(wait, next);
  }
  return static_cast<int>(std::min<std::uint64_t>(wait, std::numeric_limits<int>::max()));
}

class SerialExchange final : public Transport {
 public:
  TransportResult Exchange(ExchangeContext& context, ByteView request) override {
    const int comPort = context.port.ComPort;
    PortLock lock;
    switch (lock.Acquire(comPort, context.port.WaitPortTimeout)) {
      case PortLock::Outcome::Acquired:
        break;
      case PortLock::Outcome::TimedOut:
        return {Z_ERR_PORT_BUSY, {}};
      case PortLock::Outcome::Failed:
        return {Z_ERR_PORT_LOCK, {}};
    }
    // Declared after the lock, so the port closes before the lock goes.
    SerialPort port;
    if (!port.Open(SerialDevicePath(comPort))) return {Z_ERR_OPEN, {}};
    port.Configure(context.port.BaudRate);
    port.Purge();

    context.BeforeSend(request);
    if (port.Write(request) != request.size()) return {Z_ERR_SEND, {}};

    TransportResult result = Receive(context, port);
    if (result.code != Z_ERR_RECEIVE) port.Purge();
    return result;
  }

 private:
  static TransportResult Receive(ExchangeContext& context, SerialPort& port) {
    SerialAnswer answer(context.addressByte);
    std::uint32_t t0 = MillisecondCounter();
    std::uint32_t tLast = 0;
    std::array<std::uint8_t, 4096> chunk;
    std::uint32_t now = t0;
    for (bool done = false; !done;) {
      std::size_t count = 0;
      const int wait = WaitBeforeDeadline(now, t0, tLast, answer.Started(), context.port);
      const auto status = port.Read(chunk.data(), chunk.size(), wait, &count);
      if (status == SerialPort::ReadStatus::Failed) {
        context.savedAnswer = answer.Received();
        return {Z_ERR_RECEIVE, {}};
      }
      now = MillisecondCounter();
      // The counter may have wrapped: keep the elapsed times small.
      if (t0 > now) t0 = now;
      if (tLast > now) tLast = now;
      if (count > 0) tLast = now;
      // Bytes after the closing FE are not kept; the purge drops them.
      for (std::size_t i = 0; i < count && !done; ++i) done = answer.Take(chunk[i]);
      if (now - t0 > context.port.ReadTotalTimeout) done = true;
      if (answer.Started() && now - tLast > context.port.ReadNextByteTimeout) done = true;
    }
    context.AfterWait(answer.Received());
    if (answer.Overlong() && answer.Complete()) return {Z_ERR_FRAME, {}};
    if (!answer.Complete()) return {Z_ERR_TIMEOUT, {}};
    return {Z_OK, answer.Frame()};
  }
};

}  // namespace

std::unique_ptr<Transport> MakeSerialTransport() { return std::make_unique<SerialExchange>(); }

}  // namespace ostrel
