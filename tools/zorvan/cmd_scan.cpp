#include <CLI/CLI.hpp>
#include <chrono>
#include <iostream>
#include <map>
#include <set>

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

using Clock = std::chrono::steady_clock;

// A request whose answer may still come: it timed out, or another reader's
// late answer ended its exchange.
struct OnTheWay {
  std::uint8_t address;
  zterm::Bytes requestFrame;
  Clock::time_point sent;
};

// A scan of a bus whose readers may answer after the timeout. A late
// answer ends a later exchange as a wrong sequence (F7); its sequence byte
// says which request it answers, so it is listed under that request's
// address for as long as that answer can still come. The address whose
// exchange it ended is not asked again while its own answer is on the way:
// that answer too arrives during a later exchange. When the sweep is done
// on a bus that showed late answers, one more exchange listens for answers
// still on the way, and each address
// whose own answer never came is asked once more with nothing else on the
// way, so that a reader whose sequence is off tells itself from a late one.
class BusScan {
 public:
  BusScan(const Connection& connection, const Request& request, zterm::TextLanguage language)
      : connection_(connection),
        language_(language),
        request_(request),
        rules_{!connection.protocol.DisableAddress, connection.protocol.CheckMode,
               connection.network},
        timeout_(connection.port.ReadTotalTimeout),
        horizon_(std::chrono::milliseconds(
            std::max<std::uint64_t>(3ull * timeout_, timeout_ + 500ull))) {}

  ScanReport Run(std::uint8_t from, std::uint8_t to) {
    LiveLine live;
    const auto start = Clock::now();
    for (unsigned a = from; a <= to && !Stopped(); ++a) {
      live.Show("scan " + zterm::StrToHex({static_cast<std::uint8_t>(a)}) + " (" +
                std::to_string(a - from + 1) + " of " + std::to_string(to - from + 1) + "), " +
                std::to_string(found_.size()) + " answered");
      ++report_.probed;
      Sweep(static_cast<std::uint8_t>(a));
    }
    // Only a bus that showed a slow reader waits for more: a silent one
    // costs its timeouts and nothing more.
    if (!Stopped() && !caughtBy_.empty()) Listen();
    if (!Stopped()) AskTheCutOnesAgain();
    report_.interrupted = os::StopRequested();
    for (const auto& [address, e] : found_) report_.answered.push_back(e);
    report_.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return report_;
  }

 private:
  bool Stopped() const { return os::StopRequested() || report_.stoppedBy.has_value(); }

  std::uint32_t Milliseconds(Clock::duration d) const {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(d).count() + 1);
  }

  Exchange Ask(std::uint8_t address, std::uint32_t timeout, Clock::time_point* sent) {
    if (timeout != applied_) {
      Connection c = connection_;
      c.port.ReadTotalTimeout = timeout;
      ApplySettings(c);
      applied_ = timeout;
    }
    *sent = Clock::now();
    Exchange e = zorvan::Run(address, request_);
    const ExitStatus kind = StatusOfResult(e.result);
    if (kind == kExitPort || kind == kExitLine) {
      e.why = WhyPortFailed(connection_, e.result, language_);
      report_.stoppedBy = e;
    }
    return e;
  }

  void Forget(std::uint8_t address) {
    std::erase_if(onTheWay_, [&](const OnTheWay& w) { return w.address == address; });
  }

  void Expire() {
    const auto now = Clock::now();
    std::erase_if(onTheWay_, [&](const OnTheWay& w) { return now - w.sent > horizon_; });
  }

  // The request on the way that e's answer answers, listed under its
  // address as what its reader said; false when it answers none of them.
  bool TakeLateAnswer(const Exchange& e, std::uint8_t caughtBy) {
    if (e.result != Z_ERR_SEQUENCE) return false;
    const auto now = Clock::now();
    for (const OnTheWay& w : onTheWay_) {
      const zterm::DecodedAnswer decoded =
          zterm::DecodeAnswer(rules_, e.answerFrame, w.requestFrame);
      if (!decoded.verdict || StatusOfResult(*decoded.verdict) > kExitReaderStatus) continue;
      Exchange late = e;
      late.address = w.address;
      late.late = true;
      late.result = *decoded.verdict;
      late.requestFrame = w.requestFrame;
      late.ms = std::chrono::duration<double, std::milli>(now - w.sent).count();
      late.answer.clear();
      for (const zterm::FrameField& field : decoded.fields) {
        if (field.kind != zterm::FieldKind::Data) continue;
        for (const zterm::WireByte& b : field.bytes) late.answer.push_back(b.value);
      }
      found_[w.address] = late;
      caughtBy_[w.address] = caughtBy;
      Forget(w.address);
      return true;
    }
    return false;
  }

  void Sweep(std::uint8_t address) {
    Clock::time_point sent;
    const Exchange e = Ask(address, timeout_, &sent);
    if (report_.stoppedBy) return;
    Expire();
    if (TakeLateAnswer(e, address)) {
      cut_.insert(address);
      onTheWay_.push_back({address, e.requestFrame, sent});
    } else if (e.result == Z_ERR_TIMEOUT) {
      onTheWay_.push_back({address, e.requestFrame, sent});
    } else {
      found_[address] = e;
    }
  }

  // What an address said when asked with a long wait: late when its answer
  // took longer than the timeout asked for.
  void TakeOwnAnswer(std::uint8_t address, const Exchange& e) {
    Exchange own = e;
    own.late = e.ms > timeout_;
    found_[address] = own;
    Forget(address);
  }

  // Answers still on the way arrive during further exchanges, each waiting
  // as long as the newest of them can still take.
  void Listen() {
    Expire();
    while (!onTheWay_.empty() && !Stopped()) {
      const OnTheWay newest = onTheWay_.back();
      const auto left = newest.sent + horizon_ - Clock::now();
      if (left <= Clock::duration::zero()) break;
      Clock::time_point sent;
      const Exchange e = Ask(newest.address, Milliseconds(left), &sent);
      if (report_.stoppedBy || e.result == Z_ERR_TIMEOUT) break;
      if (!TakeLateAnswer(e, newest.address)) TakeOwnAnswer(newest.address, e);
      Expire();
    }
    onTheWay_.clear();
  }

  // An address whose exchange another's late answer ended, and whose own
  // answer never came, is asked again with nothing on the way. A wrong
  // sequence then is its reader's own, and the late answer it seemed to
  // bring for another address was that reader's too, unless that address
  // answers when asked.
  void AskTheCutOnesAgain() {
    for (const std::uint8_t address : cut_) {
      if (found_.count(address) || Stopped()) continue;
      Clock::time_point sent;
      const Exchange e = Ask(address, Milliseconds(horizon_), &sent);
      if (report_.stoppedBy || e.result == Z_ERR_TIMEOUT) continue;
      TakeOwnAnswer(address, e);
      if (e.result != Z_ERR_SEQUENCE) continue;
      for (const auto& [other, by] : caughtBy_) {
        if (by != address) continue;
        const Exchange check = Ask(other, Milliseconds(horizon_), &sent);
        if (report_.stoppedBy) return;
        if (check.result == Z_ERR_TIMEOUT) found_.erase(other);
      }
    }
  }

  const Connection& connection_;
  zterm::TextLanguage language_;
  const Request& request_;
  zterm::FrameRules rules_;
  std::uint32_t timeout_;
  Clock::duration horizon_;
  std::uint32_t applied_ = timeout_;  // as UseConnection gave it
  std::vector<OnTheWay> onTheWay_;
  std::map<std::uint8_t, Exchange> found_;
  std::set<std::uint8_t> cut_;
  std::map<std::uint8_t, std::uint8_t> caughtBy_;  // a late address: whose exchange caught it
  ScanReport report_;
};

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
    if (const auto fields = AnswerFields(e))
      std::cout << "         " << zterm::FieldsSummary(*fields) << "\n";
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
  const ScanReport report = BusScan(connection, request, common.Language()).Run(from, to);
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
      "sequence (F7); the scan lists it under the address whose request it answers (by its "
      "sequence byte), marked late, and listens for such answers after the sweep. Ctrl+C stops "
      "after the exchange under way and "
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
