#include <CLI/CLI.hpp>
#include <chrono>
#include <iostream>

#include "cli.h"
#include "connection.h"
#include "exchange.h"
#include "exit_status.h"
#include "frame_decoder.h"
#include "system.h"

namespace zorvan {
namespace {

struct ScanOptions {
  ConnectionOptions connection;
  std::string from = "01", to = "FC";
  std::vector<std::string> words;
  bool raw = false;
};

struct ScanReport {
  std::vector<Exchange> answered;
  int probed = 0;
  bool interrupted = false;
  std::optional<Exchange> stoppedBy;  // a failure of the port or line ends the scan
  double seconds = 0;
};

// The reader's answer (its data or status) that came in exchange e when
// it is a sound answer to the request of before, an exchange that timed out:
// an answer that came after the timeout arrives in the next exchange, where
// it ends the wait as a wrong sequence (F7).
std::optional<zterm::DecodedAnswer> LateAnswerTo(const Exchange& before, const Exchange& e,
                                                 const zterm::FrameRules& rules) {
  if (before.result != Z_ERR_TIMEOUT || e.result != Z_ERR_SEQUENCE) return std::nullopt;
  zterm::DecodedAnswer decoded = zterm::DecodeAnswer(rules, e.answerFrame, before.requestFrame);
  if (!decoded.verdict || StatusOfResult(*decoded.verdict) > kExitReaderStatus) return std::nullopt;
  return decoded;
}

// The exchange before as the late answer made it: what the reader said, and
// the time until its answer was there.
Exchange Late(const Exchange& before, const Exchange& e, const zterm::DecodedAnswer& answer) {
  Exchange late = before;
  late.late = true;
  late.result = *answer.verdict;
  late.answerFrame = e.answerFrame;
  late.ms = before.ms + e.ms;
  late.answer.clear();
  for (const zterm::FrameField& field : answer.fields) {
    if (field.kind != zterm::FieldKind::Data) continue;
    for (const zterm::WireByte& b : field.bytes) late.answer.push_back(b.value);
  }
  return late;
}

// Something answered when a frame came back, whatever it held; silence is
// no reader. A port or line failure ends the scan: every further address
// would fail the same way.
//
// A wrong sequence that is a sound answer to the address before, which had
// timed out, may be that reader's late answer or the answer of a reader
// here whose sequence is off by one (as the late one's is). The address is
// asked again to tell them apart: an F7 again is this reader's own.
ScanReport Scan(const Connection& connection, std::uint8_t from, std::uint8_t to,
                const Request& request) {
  ScanReport report;
  LiveLine live;
  const zterm::FrameRules rules{!connection.protocol.DisableAddress, connection.protocol.CheckMode,
                                connection.network};
  std::optional<Exchange> before;
  const auto start = std::chrono::steady_clock::now();
  for (unsigned a = from; a <= to; ++a) {
    if (os::StopRequested()) {
      report.interrupted = true;
      break;
    }
    live.Show("scan " + zterm::StrToHex({static_cast<std::uint8_t>(a)}) + " (" +
              std::to_string(a - from + 1) + " of " + std::to_string(to - from + 1) + "), " +
              std::to_string(report.answered.size()) + " answered");
    Exchange e = Run(static_cast<std::uint8_t>(a), request);
    ++report.probed;
    if (const auto late = before ? LateAnswerTo(*before, e, rules) : std::nullopt) {
      Exchange again = Run(static_cast<std::uint8_t>(a), request);
      if (again.result != Z_ERR_SEQUENCE) report.answered.push_back(Late(*before, e, *late));
      e = again;
    }
    before = e;
    const ExitStatus kind = StatusOfResult(e.result);
    if (kind == kExitPort || kind == kExitLine) {
      e.why = WhyPortFailed(connection, e.result);
      report.stoppedBy = e;
      break;
    }
    if (kind != kExitNoAnswer) report.answered.push_back(e);
  }
  report.interrupted = report.interrupted || os::StopRequested();
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return report;
}

void PrintText(const ScanReport& r, const Common& common) {
  if (!r.answered.empty()) std::cout << "address  result  time       text\n";
  for (const Exchange& e : r.answered) {
    const std::string time = Duration(e.ms);
    std::cout << zterm::StrToHex({e.address}) << "       " << zterm::StrToHex({e.result})
              << "      " << time << std::string(time.size() < 11 ? 11 - time.size() : 1, ' ')
              << zterm::ResultText(e.result, common.Language())
              << (e.late ? " (late: the answer came after the timeout; give a longer --timeout)"
                         : "")
              << "\n";
  }
  std::cout << r.answered.size() << " of " << r.probed << " addresses answered in "
            << Duration(r.seconds * 1000) << (r.interrupted ? " (stopped by Ctrl+C)" : "") << "\n";
  if (r.stoppedBy) {
    std::cout << "stopped at address " << zterm::StrToHex({r.stoppedBy->address}) << ": "
              << zterm::ResultText(r.stoppedBy->result, common.Language()) << "\n";
    if (!r.stoppedBy->why.empty()) std::cout << r.stoppedBy->why << "\n";
  }
}

void PrintJson(const ScanReport& r, std::uint8_t from, std::uint8_t to, const Common& common) {
  nlohmann::json j;
  j["from"] = zterm::StrToHex({from});
  j["to"] = zterm::StrToHex({to});
  j["probed"] = r.probed;
  j["answered"] = nlohmann::json::array();
  for (const Exchange& e : r.answered) {
    nlohmann::json found = ExchangeJson(e, common.Language());
    found["late"] = e.late;
    j["answered"].push_back(found);
  }
  j["interrupted"] = r.interrupted;
  j["stopped_by"] = r.stoppedBy ? ExchangeJson(*r.stoppedBy, common.Language()) : nullptr;
  j["seconds"] = r.seconds;
  std::cout << JsonText(j) << std::endl;
}

int RunScan(const ScanOptions& o, const Common& common) {
  RequireReadableStore(false);
  const Connection connection = Resolve(o.connection);
  if (connection.protocol.DisableAddress) {
    throw Failure(kExitUsage,
                  "frames without the address byte reach every reader alike: a scan needs it "
                  "(--address-byte)");
  }
  const std::uint8_t from = ReaderAddress(o.from, "--from", o.raw);
  const std::uint8_t to = ReaderAddress(o.to, "--to", o.raw);
  if (to < from) throw Failure(kExitUsage, "--to is below --from");
  const Request request = ComposeRequest(o.words, o.raw);
  const auto map = UseConnection(connection);
  os::CatchStopSignals();
  const ScanReport report = Scan(connection, from, to, request);
  if (common.json) {
    PrintJson(report, from, to, common);
  } else {
    PrintText(report, common);
  }
  if (report.interrupted) return kExitInterrupted;
  if (report.stoppedBy) return StatusOfResult(report.stoppedBy->result);
  return report.answered.empty() ? kExitNoAnswer : kExitOk;
}

}  // namespace

void AddScanCommand(CLI::App& app, Common& common) {
  auto o = std::make_shared<ScanOptions>();
  CLI::App* scan = app.add_subcommand("scan", "which addresses of a bus answer");
  scan->description(
      "Sends COMMAND to every address from --from to --to and lists those where something "
      "answered (any answer frame, also a status or a bad checksum). An address where "
      "nothing answers costs the answer timeout (--timeout), so a silent bus of 252 "
      "addresses takes 252 times that. Give a timeout above the readers' answer time: an "
      "answer that comes after it arrives during the next address's exchange as a wrong "
      "sequence (F7); the scan then asks that address again and lists the answer under the "
      "address it belongs to, marked late. Ctrl+C stops after the exchange under way and "
      "reports what was found; a second Ctrl+C ends at once. A failure of the port itself ends the "
      "scan.\n\n"
      "Examples:\n"
      "  zorvan scan 10\n"
      "  zorvan scan --from 01 --to 20 --timeout 50 --json Версия\n");
  AddConnectionOptions(*scan, o->connection);
  scan->add_option("--from", o->from, "first address (hex, default 01)");
  scan->add_option("--to", o->to, "last address (hex, default FC)");
  scan->add_flag("-r,--raw", o->raw, "send the codes as given, without the catalogue's checks");
  scan->add_option("words", o->words, "COMMAND [FUNCTION] [DATA...]")->required();
  scan->callback([o, &common] { common.status = RunScan(*o, common); });
}

}  // namespace zorvan
