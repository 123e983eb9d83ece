#include "options.h"

#include <charconv>
#include <cstdlib>
#include <random>
#include <string_view>

#include "port_map.h"

namespace zsim {

const char kUsage[] = R"(zorvan-sim: plays a Zorvan reader on a pseudo-terminal, TCP or UDP.

Usage: zorvan-sim [options]

The simulator makes a pseudo-terminal (or serves a TCP or UDP port), prints
where it is, and answers every request frame that comes in, as the reader at
--address would. A client library reaches the pseudo-terminal as COM<N> once
it is linked into a port-map folder.

A network client binds the reader's own port number locally, so a reader on
the client's host cannot share it: run the simulator in a network namespace
of its own (ip netns exec NS zorvan-sim --tcp 5001).

Options:
  --tcp PORT         serve TCP on PORT, one client at a time
  --udp PORT         serve UDP on PORT, answering each datagram's sender
  --bind ADDR        the address to serve on (default 0.0.0.0)
  --com N            link the port as com<N> in the port-map folder, so that
                     port number N reaches the simulator
  --link-dir DIR     the port-map folder (default: $ZORVAN_PORTS_DIR, else
                     $XDG_CONFIG_HOME/zorvan/ports, else ~/.config/zorvan/ports)
  --address HH       the reader's address, two hex digits (default 01); a list
                     (01,05,7F) or a range (10-1F), or the option repeated,
                     makes a bus of readers alike that answer for each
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
                       flood=MS    random bytes as fast as the line takes
                                   them, for MS milliseconds first
                       grow=N      N more data bytes (a megabyte: grow=1048576)
                       cut=N       only the first N bytes go out, then silence
                       after=HEX   these bytes (FD0005...) right after the answer
                       badsum      a wrong checksum
                       badseq      the sequence byte one behind
                       echo        the request comes back before the answer
                       silence     no answer at all
                       hangup      close the line instead of answering, and end
                     A fault may come and go: WORD,every=N strikes every Nth
                     answer, WORD,p=P at random with the probability P (0.01
                     or 1%), and from=TIME,for=TIME (500ms, 10s, 2m) keep it
                     to a window of time from the start:
                       --fault badsum,p=0.003 --fault silence,every=500
  --seed N           the seed of every random choice (noise, faults at random);
                     without it one is drawn, and printed as "seed N", so that
                     a run can be played again with the same answers
  --control PATH     take commands on a local socket at PATH while serving, one
                     a line, each answered "ok ..." or "error ...":
                       fault SPEC  switch a fault on (as --fault takes it)
                       delay MS    the same as fault delay=MS
                       off NAME    switch the fault NAME off (badsum, delay...)
                       clear       switch every fault off
                       faults      list the faults that are on
                       hangup      drop the client now (a pty line ends)
                     Every change is printed as a "control ..." report line.
  --quiet            leave the request and answer lines out of the report

Making a scenario from a recording:
  --from-recording FILE
                     write to standard output the scenario that answers every
                     request of FILE as it was answered (by address, command
                     and parameters), list on standard error what could not be
                     used, and end. FILE is zorvan monitor's --json output,
                     zorvan's --json output (io, scan, repeat, run) or the
                     library's exchange log; "-" reads standard input.
                     The frame format is guessed from the frames unless
                     --check or --no-address is given.
  --keep-delays      keep each answer's delay as recorded (delay=MS)
  --unseen POLICY    what the scenario answers to a request never seen:
                     nack (status NACK1, the default), silence, or nearest
                     (the answer of the same command whose parameters begin
                     most alike)
  --help             this text
  --version          the simulator's version

Report lines on standard output:
  port PATH | port tcp ADDR:PORT | port udp ADDR:PORT | linked LINK -> PATH
  seed N | control PATH | ready
  client ADDR:PORT | request HEX | ignored (WHY) HEX | answer HEX [(FAULTS)]
  control CHANGE | hangup
An answer line names in brackets the faults of --fault and the control
socket that struck it.
Requests without a rule are answered with status NACK1.
)";

namespace {

std::optional<ostrel::CheckMode> CheckModeNamed(const std::string& name) {
  if (name == "none") return ostrel::CheckMode::None;
  if (name == "sum") return ostrel::CheckMode::Sum;
  if (name == "crc16") return ostrel::CheckMode::Crc16;
  if (name == "fcs") return ostrel::CheckMode::Fcs;
  return {};
}

std::optional<std::uint8_t> HexByte(std::string_view text) {
  unsigned n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n, 16);
  if (text.empty() || text.size() > 2 || ec != std::errc() || end != text.data() + text.size()) {
    return {};
  }
  return static_cast<std::uint8_t>(n);
}

// "01", "01,05,7F", "10-1F": the first --address replaces the default.
bool AddAddresses(std::string_view text, std::bitset<256>& addresses, bool more) {
  std::bitset<256> found;
  while (!text.empty()) {
    const std::string_view item = text.substr(0, text.find(','));
    text.remove_prefix(std::min(text.size(), item.size() + 1));
    const auto dash = item.find('-');
    const auto from = HexByte(item.substr(0, dash));
    const auto to = dash == std::string_view::npos ? from : HexByte(item.substr(dash + 1));
    if (!from || !to || *to < *from) return false;
    for (unsigned a = *from; a <= *to; ++a) found.set(a);
  }
  if (found.none()) return false;
  addresses = more ? addresses | found : found;
  return true;
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error) {
  Options o;
  o.linkDir = ostrel::WritablePortMapFolder();
  bool addressGiven = false;
  bool seedGiven = false;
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
    } else if (a == "--version" || a == "-V") {
      o.version = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--no-address") {
      o.reader.format.addressByte = false;
      o.formatGiven = true;
    } else if (a == "--keep-delays") {
      o.keepDelays = true;
    } else if (a == "--unseen") {
      const auto v = value();
      if (v == "nack")
        o.unseen = Unseen::Nack;
      else if (v == "silence")
        o.unseen = Unseen::Silence;
      else if (v == "nearest")
        o.unseen = Unseen::Nearest;
      else
        return fail("--unseen wants nack, silence or nearest");
    } else if (a == "--com") {
      const auto v = value();
      unsigned n = 0;
      if (!v || std::from_chars(v->data(), v->data() + v->size(), n).ec != std::errc() || n == 0 ||
          n > 255) {
        return fail("--com wants a port number 1..255");
      }
      o.comPort = static_cast<int>(n);
    } else if (a == "--address") {
      const auto v = value();
      if (!v || !AddAddresses(*v, o.reader.addresses, addressGiven)) {
        return fail("--address wants two hex digits, a list 01,05 or a range 10-1F");
      }
      addressGiven = true;
    } else if (a == "--check") {
      const auto v = value();
      const auto mode = v ? CheckModeNamed(*v) : std::nullopt;
      if (!mode) return fail("--check wants none, sum, crc16 or fcs");
      o.reader.format.checkMode = *mode;
      o.formatGiven = true;
    } else if (a == "--tcp" || a == "--udp") {
      const auto v = value();
      unsigned n = 0;
      if (!v || std::from_chars(v->data(), v->data() + v->size(), n).ec != std::errc() || n == 0 ||
          n > 65535) {
        return fail(a + " wants a port number 1..65535");
      }
      o.netPort = static_cast<int>(n);
      o.tcp = a == "--tcp";
    } else if (a == "--seed") {
      const auto v = value();
      std::uint64_t n = 0;
      if (!v || std::from_chars(v->data(), v->data() + v->size(), n).ec != std::errc()) {
        return fail("--seed wants a number");
      }
      o.seed = n;
      seedGiven = true;
    } else if (a == "--scenario" || a == "--link-dir" || a == "--fault" || a == "--bind" ||
               a == "--control" || a == "--from-recording") {
      const auto v = value();
      if (!v) return fail(a + " wants a value");
      if (a == "--scenario") o.scenarioFile = *v;
      if (a == "--link-dir") o.linkDir = *v;
      if (a == "--bind") o.bindAddress = *v;
      if (a == "--control") o.controlPath = *v;
      if (a == "--from-recording") o.recordingFile = *v;
      if (a == "--fault") {
        std::string why;
        const auto f = ScheduledFault::Parse(*v, &why);
        if (!f) return fail(why);
        o.faults.push_back(*f);
      }
    } else {
      return fail("unknown option: " + a + " (see --help)");
    }
  }
  if (!seedGiven) o.seed = std::random_device{}();
  if (o.netPort != 0 && o.comPort != 0) {
    *error = "--com links a pseudo-terminal; a network reader has none";
    return std::nullopt;
  }
  return o;
}

}  // namespace zsim
