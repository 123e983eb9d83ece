/*
 * Maps a result byte of Z_IO to the tool's exit status and to a printable name, and holds the help
 * text that lists the statuses. Both functions name the library's error codes one by one and treat
 * the remaining values as bytes sent by the reader. A new library code therefore has to be added
 * to both switches, or it would be reported as a reader's status.
 */
#include "exit_status.h"

#include "ostrel232.h"

namespace zorvan {

ExitStatus StatusOfResult(std::uint8_t result) {
  switch (result) {
    case Z_OK:
      return kExitOk;
    case Z_ERR_PORT_LOCK:
    case Z_ERR_NOT_SET:
    case Z_ERR_PORT_BUSY:
    case Z_ERR_OPEN:
      return kExitPort;
    case Z_ERR_SEQUENCE:
    case Z_ERR_CHECKSUM:
    case Z_ERR_FRAME:
      return kExitBadAnswer;
    case Z_ERR_RECEIVE:
    case Z_ERR_SEND:
      return kExitLine;
    case Z_ERR_TIMEOUT:
      return kExitNoAnswer;
    default:
      // Every other code is the status byte of a status answer.
      return kExitReaderStatus;
  }
}

std::string ResultName(std::uint8_t result) {
  switch (result) {
    case Z_OK:
      return "OK";
    // Has a name here but no case in StatusOfResult, so an ACK still ends with kExitReaderStatus.
    case 0x55:
      return "ACK";
    case Z_ERR_PORT_LOCK:
      return "ERR_PORT_LOCK";
    case Z_ERR_SEQUENCE:
      return "ERR_SEQUENCE";
    case Z_ERR_CHECKSUM:
      return "ERR_CHECKSUM";
    case Z_ERR_FRAME:
      return "ERR_FRAME";
    case Z_ERR_NOT_SET:
      return "ERR_NOT_SET";
    case Z_ERR_PORT_BUSY:
      return "ERR_PORT_BUSY";
    case Z_ERR_RECEIVE:
      return "ERR_RECEIVE";
    case Z_ERR_SEND:
      return "ERR_SEND";
    case Z_ERR_OPEN:
      return "ERR_OPEN";
    case Z_ERR_TIMEOUT:
      return "ERR_TIMEOUT";
    default:
      break;
  }
  // Zero was handled above, so this covers 1..5 only: 2 gives NACK2.
  if (result >= 1 && result <= 5) return "NACK" + std::to_string(result);
  const char* digits = "0123456789ABCDEF";
  // The high four bits come first and both digits are written: 0x0A gives STATUS_0A.
  return std::string("STATUS_") + digits[result >> 4] + digits[result & 15];
}

// A raw string, so its line breaks and indentation show in the help just as typed. Result codes
// are in hex here and in decimal beside the enum: F0 is 240.
const char kExitStatusHelp[] = R"(Exit status:
  0    result 00: the command succeeded (scan: some address answered)
  1    the reader answered with a status byte (NACK1..NACK5, ACK or another)
  2    a mistake on the command line: an option, bad hex, no such catalogue
       entry, a wrong number of parameter bytes; or in a sequence file (run:
       the message names its line, and nothing was sent)
  3    a file cannot be read or written (the settings store, a catalogue file,
       a sequence file, the log of repeat --log, the report of run --junit,
       standard output), or an import was refused
  4    the port or connection cannot be used (results F0, FA, FB, FE)
  5    no reader answered (result FF; scan: no address answered)
  6    an answer that cannot be accepted (results F7, F8, F9)
  7    sending or receiving failed (results FC, FD)
  8    repeat: not every exchange succeeded
  9    run: an answer differed from what the sequence file expects
  130  stopped with Ctrl+C (scan, repeat and run still report what they have)
)";

}  // namespace zorvan
