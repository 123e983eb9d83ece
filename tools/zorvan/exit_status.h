#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zorvan {

// The tool's exit statuses, one per kind of outcome, so that a script can
// tell them apart without reading the text. The result code itself is in
// the output (and in --json).
enum ExitStatus : int {
  kExitOk = 0,            // result 0
  kExitReaderStatus = 1,  // the reader answered with a status byte (NACK1..NACK5, ACK, other)
  kExitUsage = 2,         // a mistake on the command line or in a sequence file
  kExitStore = 3,         // store, catalogue file or log unusable; import refused
  kExitPort = 4,          // the port or connection cannot be used (240, 250, 251, 254)
  kExitNoAnswer = 5,      // no reader answered (255); scan: no address answered
  kExitBadAnswer = 6,     // an answer that cannot be accepted (247, 248, 249)
  kExitLine = 7,          // sending or receiving failed (252, 253)
  kExitSoakFailures = 8,  // repeat: not every exchange succeeded
  kExitRunFailures = 9,   // run: a step's answer differed from what the file expects
  kExitInterrupted = 130  // stopped with Ctrl+C (scan and repeat report what they have)
};

// The exit status for a result code of Z_IO.
ExitStatus StatusOfResult(std::uint8_t result);

// The result code's name, as the Python module names it (OK, NACK2,
// ERR_TIMEOUT); a status byte without a name is STATUS_ and its hex code.
std::string ResultName(std::uint8_t result);

// A failure that ends the command with a message and an exit status.
class Failure : public std::runtime_error {
 public:
  Failure(ExitStatus status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  ExitStatus Status() const { return status_; }

 private:
  ExitStatus status_;
};

// The table above as the help text shows it.
extern const char kExitStatusHelp[];

}  // namespace zorvan
