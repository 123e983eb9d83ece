#pragma once

#include <cstdint>
#include <string>

#include "result_texts.h"

namespace zterm {

// Why a serial exchange could not have its port, as far as the system
// tells, found without another exchange and without touching the line.
struct PortFailure {
  enum class Kind {
    None,             // nothing to say: the result is not about the port
    LockHeld,         // another exchange holds the port's lock
    NoDevice,         // the device is not there: a dangling link, an unplugged adapter
    NotSerial,        // the name leads to something that is no device
    NoPermission,     // this user may not open the device
    HeldByProgram,    // another program has the device open or locked
    SessionTerminal,  // the device is a session's controlling terminal: never touched
    LockUnusable,     // the port lock's file cannot be taken (a planted entry, no rights)
    Unknown,          // the device is there and free, as far as can be seen
  };
  Kind kind = Kind::None;
  std::string text;  // for the user, in the language asked for; empty with Kind::None
};

// For the results 240 (the port lock could not be taken at all), 251 (the
// lock, or the line itself, stayed taken) and 254 (the port would not open)
// of a serial exchange on COM comPort; Kind::None for other results.
PortFailure DiagnosePortFailure(int comPort, std::uint8_t code,
                                TextLanguage language = TextLanguage::Russian);

// The same for a device the user named as itself (zorvan --device), which
// the exchange reached as COM comPort: its reasons speak of the device, not
// of a link the user never made.
PortFailure DiagnoseDeviceFailure(const std::string& device, int comPort, std::uint8_t code,
                                  TextLanguage language = TextLanguage::Russian);

}  // namespace zterm
