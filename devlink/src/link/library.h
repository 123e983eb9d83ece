#pragma once

#include <cstdint>
#include <memory>

#include "bytes.h"
#include "exchange_log.h"
#include "frame.h"
#include "ostrel232.h"
#include "transport.h"
#include "turns.h"

namespace ostrel {

enum class AccessMethod : std::uint8_t { Serial = 0, Network = 1 };

// The library's whole state: settings, sequence number, the frames of the
// last exchange, and the transports it reaches readers with. The exports
// forward to one instance that lives from load to unload; tests make their
// own with scripted transports. Calls from several threads take turns.
class Library {
 public:
  Library(std::unique_ptr<Transport> serial, std::unique_ptr<Transport> network,
          std::uint8_t initialSequence);

  void GetPortParams(TPortParams* out) const;
  void SetPortParams(const TPortParams* in);
  void GetIPParams(std::int32_t* proto, TSockAddrIn* addr) const;
  void SetIPParams(std::int32_t proto, const TSockAddrIn& addr);
  void GetLogParams(TLogParams* out) const;
  void SetLogParams(const TLogParams* in);
  void GetProtocolParams(TProtocolParams* out) const;
  void SetProtocolParams(const TProtocolParams* in);

  bool EnableLog();
  void DisableLog();

  std::uint8_t IO(std::uint8_t address, std::uint8_t command, std::int32_t paramCount,
                  const std::uint8_t* params, std::int32_t* answerLen, std::uint8_t* answer);

  void LastRequest(std::int32_t* size, std::uint8_t* buffer) const;
  void LastAnswer(std::int32_t* size, std::uint8_t* buffer) const;

 private:
  bool TargetIsSet() const;
  FrameFormat Format() const;
  Transport& SelectedTransport();

  mutable Turns turns_;
  std::unique_ptr<Transport> serial_;
  std::unique_ptr<Transport> network_;
  AccessMethod access_ = AccessMethod::Serial;
  TPortParams port_{};
  std::int32_t ipProto_ = 0;
  TSockAddrIn remote_{};
  TLogParams logParams_{};
  std::uint8_t disableAddress_ = 0;
  std::uint32_t checkMode_ = cmSum;
  std::uint8_t sequence_;
  Bytes savedRequest_;
  Bytes savedAnswer_;
  // Room for the request's body before stuffing and the answer's after
  // unstuffing, kept so that a steady exchange allocates nothing.
  Bytes requestBody_;
  Bytes answerBody_;
  ExchangeLog log_;
};

// A first sequence number in 0..249, drawn from a generator seeded with seed.
std::uint8_t DrawInitialSequence(std::uint64_t seed);

// The same, seeded from the clock, as the library does when it is loaded.
std::uint8_t DrawInitialSequenceFromClock();

}  // namespace ostrel
