#pragma once

#include <memory>
#include <string>

#include "bytes.h"

namespace zsim {

// The simulator's side of the line to the client.
class Line {
 public:
  virtual ~Line() = default;
  // Waits up to timeoutMs for bytes and appends them; false once the line
  // cannot be used any more.
  virtual bool Receive(ostrel::Bytes& into, int timeoutMs) = 0;
  virtual bool Send(ostrel::ByteView bytes) = 0;
  // Drops the client: a pseudo-terminal closes for good, a network reader
  // waits for the next client.
  virtual void HangUp() = 0;
  virtual bool EndsOnHangUp() const { return true; }
  // Where clients reach it, for the report.
  virtual std::string Where() const = 0;
  // Who sent the last request, where the line can tell.
  virtual std::string Client() const { return {}; }
};

// A pseudo-terminal; clients open the returned line's Where() as a serial
// port. Null with error set when none can be made.
std::unique_ptr<Line> OpenPtyLine(std::string* error);

// A TCP or UDP reader at address:port.
std::unique_ptr<Line> OpenNetworkLine(bool tcp, const std::string& address, int port,
                                      std::string* error);

}  // namespace zsim
