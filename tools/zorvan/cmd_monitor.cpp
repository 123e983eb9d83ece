#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iostream>

#include "catalogue_file.h"
#include "cli.h"
#include "connection.h"
#include "exit_status.h"
#include "library_params.h"
#include "line_source.h"
#include "monitor_output.h"
#include "port_map.h"
#include "settings.h"
#include "system.h"

namespace zorvan {
namespace {

// What the readers may hold for the decoder before it counts bytes as lost:
// at 115200 baud, more than ten minutes of the line.
constexpr std::size_t kQueueBytes = 64 * 1024 * 1024;
constexpr int kDecodeTickMs = 20;

struct MonitorOptions {
  ConnectionOptions connection;
  int hostCom = 0;
  std::string linkDir, hostLink, listen, pcap, duration;
  std::vector<std::string> taps;
  CLI::Option *hostComGiven = nullptr, *hostLinkGiven = nullptr, *listenGiven = nullptr,
              *tapGiven = nullptr;
};

[[noreturn]] void Usage(const std::string& why) { throw Failure(kExitUsage, why); }

bool Given(const CLI::Option* option) { return option && option->count() > 0; }

std::pair<std::string, std::uint16_t> Endpoint(const std::string& text, const std::string& option) {
  const auto colon = text.rfind(':');
  unsigned port = 0;
  if (colon == std::string::npos || colon == 0 ||
      std::from_chars(text.data() + colon + 1, text.data() + text.size(), port).ec != std::errc() ||
      port == 0 || port > 65535) {
    Usage(option + " wants HOST:PORT with a port number 1..65535, not \"" + text + "\"");
  }
  return {text.substr(0, colon), static_cast<std::uint16_t>(port)};
}

// The mode is the user's when a checksum is given, else read from the traffic:
// the monitor watches another program, whose settings need not be these.
std::optional<zterm::FrameRules> GivenMode(const ConnectionOptions& o) {
  if (!Given(o.given.check)) return std::nullopt;
  zterm::FrameRules rules;
  static const char* const kNames[] = {"none", "sum", "crc16", "fcs"};
  rules.checkMode = static_cast<std::uint32_t>(
      std::find(std::begin(kNames), std::end(kNames), o.check) - std::begin(kNames));
  rules.addressByte = !Given(o.given.noAddress);
  return rules;
}

std::unique_ptr<zmon::LineSource> OpenSource(const MonitorOptions& o, const Connection& c) {
  if (!o.taps.empty()) return zmon::OpenTap(o.taps, c.port.BaudRate);
  if (c.network) {
    if (!Given(o.listenGiven))
      Usage("a network reader wants --listen HOST:PORT for the host program");
    const auto [host, port] = Endpoint(o.listen, "--listen");
    return zmon::OpenBetweenNetwork({c.ipProto == Z_IP_TCP, host, port, c.host, c.ipPort});
  }
  if (!Given(o.hostComGiven) && !Given(o.hostLinkGiven)) {
    Usage("the host program's line wants --host-com N (with --link-dir DIR) or --host-link PATH");
  }
  zmon::SerialLine line;
  // A device given by path has no port number, and so no port lock.
  line.comPort = c.device.empty() ? c.comPort : 0;
  line.device = c.device.empty() ? ostrel::SerialDevicePath(c.comPort) : c.device;
  line.baud = c.port.BaudRate;
  line.waitMs = c.port.WaitPortTimeout;
  if (Given(o.hostComGiven) && o.hostCom == c.comPort && c.device.empty()) {
    Usage("--host-com " + std::to_string(o.hostCom) + " is the real line's own number");
  }
  return zmon::OpenBetweenSerial({o.hostCom, o.linkDir, o.hostLink}, line);
}

// A tap reads the given devices; the real line's options have no meaning there.
void CheckTapOptions(const MonitorOptions& o) {
  const auto& g = o.connection.given;
  for (const CLI::Option* option :
       {g.com, g.device, g.tcp, g.udp, o.hostComGiven, o.hostLinkGiven, o.listenGiven}) {
    if (Given(option)) Usage(option->get_name() + " has no meaning with --tap");
  }
  if (o.taps.size() > 2) Usage("--tap takes one line (half-duplex) or two (host's, reader's)");
}

// Of the stored settings a tap takes only the speed and the timeouts: its
// lines are the devices given, whatever port or network the store names.
Connection TapConnection(const ConnectionOptions& o) {
  Connection c;
  c.port = zterm::PortParamsFrom(zterm::TComCfg(zterm::RootKey::LocalMachine, zterm::kPortKey));
  if (Given(o.given.baud)) c.port.BaudRate = o.baud;
  if (Given(o.given.readTimeout)) c.port.ReadTotalTimeout = o.readTimeout;
  if (Given(o.given.nextByteTimeout)) c.port.ReadNextByteTimeout = o.nextByteTimeout;
  return c;
}

class Capture {
 public:
  explicit Capture(const std::string& path) {
    if (path.empty()) return;
    file_.open(path, std::ios::binary | std::ios::trunc);
    if (!file_) throw Failure(kExitStore, "cannot write the capture file " + path);
    writer_ = std::make_unique<zmon::PcapngWriter>(file_);
  }
  void Write(const zmon::MonitorEvent& e, const std::optional<zterm::FrameRules>& mode) {
    if (!writer_ || e.wire.empty()) return;
    if (e.kind != zmon::MonitorEvent::Kind::Frame && e.kind != zmon::MonitorEvent::Kind::Noise &&
        e.kind != zmon::MonitorEvent::Kind::Cut)
      return;
    const std::string comment = mode ? zmon::ModeComment(mode->checkMode, mode->addressByte) : "";
    writer_->Write(e.side, e.timeUs, e.wire, comment);
    file_.flush();
  }
  bool Failed() const { return writer_ && !file_; }

 private:
  std::ofstream file_;
  std::unique_ptr<zmon::PcapngWriter> writer_;
};

int RunMonitor(const MonitorOptions& o, const Common& common) {
  RequireReadableStore(false);
  if (!o.taps.empty()) CheckTapOptions(o);
  using Clock = std::chrono::steady_clock;
  const Clock::duration length =
      o.duration.empty() ? Clock::duration::max() : ParseDuration(o.duration, "--for", false);
  const Connection connection =
      o.taps.empty() ? Resolve(o.connection) : TapConnection(o.connection);
  zmon::MonitorSettings settings;
  settings.mode = GivenMode(o.connection);
  settings.answerTimeoutUs = std::uint64_t{connection.port.ReadTotalTimeout} * 1000;
  settings.silenceUs = std::uint64_t{connection.port.ReadNextByteTimeout} * 1000;
  Capture capture(o.pcap);
  MonitorOutput output(std::cout, common.json, !common.json && zmon::StandardOutputIsTerminal(),
                       common.Language(), zterm::StoredCatalogue());

  std::unique_ptr<zmon::LineSource> source;
  try {
    source = OpenSource(o, connection);
  } catch (const zmon::SourceError& e) {
    throw Failure(kExitPort, e.what());
  }
  const Clock::time_point end =
      length == Clock::duration::max() ? Clock::time_point::max() : Clock::now() + length;
  os::CatchStopSignals();
  zmon::ChunkQueue queue(kQueueBytes);
  zmon::LineMonitor monitor(settings);
  MonitorTotals totals;
  auto show = [&] {
    for (const zmon::MonitorEvent& e : monitor.TakeEvents()) {
      totals.Add(e);
      output.Show(e);
      capture.Write(e, monitor.Mode());
    }
  };
  output.Start(source->Describe());
  source->Start(queue);
  auto decode = [&](const zmon::ChunkQueue::Taken& taken) {
    for (const zmon::Chunk& chunk : taken.chunks)
      monitor.Feed(chunk.side, chunk.bytes, chunk.timeUs);
    if (taken.lostBytes > 0) monitor.FellBehind(taken.lostBytes, zmon::WallClockUs());
    show();
  };
  for (bool closed = false; !closed && !os::StopRequested() && Clock::now() < end;) {
    const zmon::ChunkQueue::Taken taken = queue.Pop(kDecodeTickMs);
    decode(taken);
    monitor.Tick(zmon::WallClockUs());
    show();
    closed = taken.closed;
  }
  source->Stop();
  decode(queue.Pop(0));
  monitor.Finish(zmon::WallClockUs());
  show();
  const std::optional<std::string> failure = source->Failure();
  output.End(totals, failure ? *failure : os::StopRequested() ? "stopped" : "its time is over");
  if (capture.Failed()) throw Failure(kExitStore, "the capture file could not be written whole");
  if (failure) {
    std::cerr << "zorvan: " << *failure << "\n";
    return kExitLine;
  }
  return kExitOk;
}

}  // namespace

void AddMonitorCommand(CLI::App& app, Common& common) {
  auto o = std::make_shared<MonitorOptions>();
  CLI::App* monitor =
      app.add_subcommand("monitor", "watch the exchanges of another program with a reader");
  monitor->description(
      "Shows every frame between a host program and a reader, live and decoded: its time, "
      "direction and fields, each answer with its request, the latency and the result the "
      "library gives it, and every irregularity (bad checksum, wrong sequence, answer without "
      "request, no answer within --timeout, noise, a cut frame). Between: the host program "
      "opens --host-com N (a pseudo-terminal linked in the port map) or --host-link PATH, and "
      "every byte goes on to the real line (--com, --device) unchanged; a network reader "
      "(--tcp, --udp) is reached through --listen HOST:PORT, where the host program connects "
      "instead. Tap: --tap DEV reads a line without writing a byte or locking it (twice: the "
      "host's half, then the reader's). The mode is --check and --no-address, or read from "
      "the traffic. --pcap FILE writes a capture for Wireshark. Ctrl+C (or --for) ends it with "
      "status 0; a line that cannot be had ends it with 4, a line that goes away with 7.\n\n"
      "Examples:\n"
      "  zorvan monitor --com 3 --host-com 8\n"
      "  zorvan monitor --tap /dev/ttyUSB0 --tap /dev/ttyUSB1 --baud 115200 --pcap line.pcapng\n"
      "  zorvan monitor --tcp 10.0.0.2:5001 --listen 10.0.0.1:5001 --json\n");
  AddConnectionOptions(*monitor, o->connection);
  const char* group = "Monitor";
  o->hostComGiven =
      monitor
          ->add_option("--host-com", o->hostCom, "the host program reaches the monitor as COM<N>")
          ->check(CLI::Range(1, 255))
          ->group(group);
  monitor->add_option("--link-dir", o->linkDir, "the port-map folder for --host-com")->group(group);
  o->hostLinkGiven =
      monitor->add_option("--host-link", o->hostLink, "the host program's line as a link at PATH")
          ->excludes(o->hostComGiven)
          ->group(group);
  o->listenGiven = monitor
                       ->add_option("--listen", o->listen,
                                    "where the host program connects for a network reader")
                       ->group(group);
  o->tapGiven =
      monitor->add_option("--tap", o->taps, "read this line only (twice: host's, reader's)")
          ->group(group);
  monitor->add_option("--for", o->duration, "end after this long (30s, 10m, 8h); else Ctrl+C")
      ->group(group);
  monitor->add_option("--pcap", o->pcap, "write a pcapng capture of the frames to FILE")
      ->group(group);
  monitor->callback([o, &common] { common.status = RunMonitor(*o, common); });
}

}  // namespace zorvan
