#include "options.h"

#include <charconv>
#include <cstdlib>

namespace zsim {

const char kUsage[] = R"(zorvan-sim: plays a Zorvan reader on a pseudo-terminal.

Usage: zorvan-sim [options]

The simulator makes a pseudo-terminal, prints where it is, and answers every
request frame that comes in, as the reader at --address would. A client
library reaches it as COM<N> once it is linked into a port-map folder.

Options:
  --com N            link the port as com<N> in the port-map folder, so that
                     port number N reaches the simulator
  --link-dir DIR     the port-map folder (default: $ZORVAN_PORTS_DIR, else
                     $XDG_CONFIG_HOME/zorvan/ports, else ~/.config/zorvan/ports)
  --address HH       the reader's address, two hex digits (default 01)
  --no-address       frames carry no address byte
  --check MODE       checksum: none, sum, crc16 or fcs (default sum)
  --scenario FILE    answers per command and function (see the example file
                     scenario.example beside the sources)
  --fault WORD       misbehave on every answer; may be repeated:
                       delay=MS    wait before answering
                       gap=MS      wait between every two bytes
                       pieces=N    send the answer in N writes...
                       pause=MS    ...this far apart (default 20)
                       noise=N     N random bytes (never FD or FE) first
                       flood=MS    random bytes for MS milliseconds first
                       cut=N       only the first N bytes go out, then silence
                       badsum      a wrong checksum
                       badseq      the sequence byte one behind
                       echo        the request comes back before the answer
                       silence     no answer at all
                       hangup      close the line instead of answering, and end
  --quiet            leave the request and answer lines out of the report
  --help             this text

Report lines on standard output:
  port PATH | linked LINK -> PATH | ready
  request HEX | ignored (WHY) HEX | answer HEX | hangup
Requests without a rule are answered with status NACK1.
)";

namespace {

std::string DefaultLinkDir() {
  if (const char* dir = std::getenv("ZORVAN_PORTS_DIR"); dir && *dir) return dir;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    return std::string(xdg) + "/zorvan/ports";
  }
  const char* home = std::getenv("HOME");
  return std::string(home ? home : ".") + "/.config/zorvan/ports";
}

std::optional<ostrel::CheckMode> CheckModeNamed(const std::string& name) {
  if (name == "none") return ostrel::CheckMode::None;
  if (name == "sum") return ostrel::CheckMode::Sum;
  if (name == "crc16") return ostrel::CheckMode::Crc16;
  if (name == "fcs") return ostrel::CheckMode::Fcs;
  return {};
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error) {
  Options o;
  o.linkDir = DefaultLinkDir();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return {};
      return args[++i];
    };
    auto fail = [&](const std::string& why) {
      *error = why;
      return std::nullopt;
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--no-address") {
      o.reader.format.addressByte = false;
    } else if (a == "--com" || a == "--address") {
      const auto v = value();
      unsigned n = 0;
      const int base = a == "--com" ? 10 : 16;
      if (!v || std::from_chars(v->data(), v->data() + v->size(), n, base).ec != std::errc() ||
          n > 255 || (a == "--com" && n == 0)) {
        return fail(a + " wants " + (base == 10 ? "a port number 1..255" : "two hex digits"));
      }
      if (a == "--com") {
        o.comPort = static_cast<int>(n);
      } else {
        o.reader.address = static_cast<std::uint8_t>(n);
      }
    } else if (a == "--check") {
      const auto v = value();
      const auto mode = v ? CheckModeNamed(*v) : std::nullopt;
      if (!mode) return fail("--check wants none, sum, crc16 or fcs");
      o.reader.format.checkMode = *mode;
    } else if (a == "--scenario" || a == "--link-dir" || a == "--fault") {
      const auto v = value();
      if (!v) return fail(a + " wants a value");
      if (a == "--scenario") o.scenarioFile = *v;
      if (a == "--link-dir") o.linkDir = *v;
      if (a == "--fault") {
        if (!Faults().Apply(*v)) return fail("unknown fault: " + *v);
        o.faults.push_back(*v);
      }
    } else {
      return fail("unknown option: " + a + " (see --help)");
    }
  }
  return o;
}

}  // namespace zsim
