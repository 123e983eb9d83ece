#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <thread>

#include "cli.h"
#include "connection.h"
#include "exchange.h"
#include "exit_status.h"
#include "fields.h"
#include "library_params.h"
#include "system.h"
#include "time_stats.h"

namespace zorvan {
namespace {

using Clock = std::chrono::steady_clock;

struct RepeatOptions {
  ConnectionOptions connection;
  std::uint64_t count = 0;
  std::string duration;
  std::string interval;
  std::string log;
  std::vector<std::string> words;
  bool raw = false;
  bool jsonLines = false;
};

struct SoakReport {
  std::map<std::uint8_t, std::uint64_t> results;
  zterm::TimeStats times;
  double seconds = 0;
  bool interrupted = false;
  std::optional<Exchange> stoppedBy;  // a port or line failure without --interval
  std::uint64_t logLost = 0;          // exchanges whose log entries did not reach the file
  // The last data answer, whose fields the report shows.
  std::optional<Exchange> lastData;
};

// Digits only: CLI11 would take "-1" as the largest count there is.
CLI::Validator CountOfExchanges() {
  return CLI::Validator(
      [](const std::string& text) {
        const bool digits =
            !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        if (digits && text.find_first_not_of('0') != std::string::npos) return std::string();
        return "a number of exchanges from 1 up is wanted, not \"" + text + "\"";
      },
      "");
}

// The library's exchange log for the run, with the user's log settings and
// the given file. Settings that would log nothing log both directions.
void EnableLog(const std::string& file) {
  TLogParams log = zterm::LogParamsFrom(zterm::TLogCfg());
  const auto name = os::LibraryText(file);
  if (!name) {
    throw Failure(kExitUsage, "--log: the library cannot take the name \"" + file +
                                  "\": the system's code page lacks some of its characters");
  }
  if (name->size() >= sizeof log.FileName) {
    throw Failure(kExitUsage, "--log: the path is longer than 260 characters");
  }
  std::fill(std::begin(log.FileName), std::end(log.FileName), '\0');
  std::copy(name->begin(), name->end(), log.FileName);
  if ((log.Flags & (lfRequests | lfAnswers)) == 0) {
    log.Flags |= lfRequests | lfAnswers | lfDateTime | lfMarks;
  }
  Z_SetLogParams(&log);
  if (!Z_EnableLog()) {
    const std::string why = os::WhyLogCannotOpen(file);
    throw Failure(kExitStore, "cannot open the log file " + file + (why.empty() ? "" : ": " + why));
  }
}

std::string Counts(const SoakReport& r) {
  std::uint64_t ok = 0, all = 0;
  for (const auto& [code, n] : r.results) {
    all += n;
    if (code == Z_OK) ok = n;
  }
  const double rate = r.seconds > 0 ? static_cast<double>(all) / r.seconds : 0;
  return std::to_string(all) + " exchanges, " + std::to_string(ok) + " ok, " +
         std::to_string(all - ok) + " not, " + std::to_string(static_cast<long>(rate)) + "/s";
}

// Which exchanges' log entries did not reach the log file: a regular file
// must have grown by each exchange that sent its request, and a device that
// refuses writes (/dev/full) loses them all. The library has no way to say
// so but the bell.
class LogWatch {
 public:
  explicit LogWatch(std::string file)
      : file_(std::move(file)), refused_(!file_.empty() && os::DeviceRefusesWrites(file_)) {}

  void Before() { size_ = file_.empty() ? std::nullopt : os::RegularFileSize(file_); }

  // True when the exchange's entries were lost.
  bool Lost(const Exchange& e) const {
    // A port that could not be had sent nothing and wrote nothing.
    if (file_.empty() || StatusOfResult(e.result) == kExitPort) return false;
    if (refused_) return true;
    const auto now = os::RegularFileSize(file_);
    return size_ && now && *now <= *size_;
  }

 private:
  std::string file_;
  bool refused_;
  std::optional<std::uint64_t> size_;
};

struct SoakPlan {
  std::uint8_t address = 0;
  Request request;
  std::uint64_t count = 0;
  std::optional<Clock::duration> length;
  Clock::duration interval{};
  std::string log;
  bool jsonLines = false;
};

// The pause between two exchanges, cut short by Ctrl+C and by the end of
// the run.
void Pause(Clock::duration interval, Clock::time_point end) {
  const auto until = std::min(Clock::now() + interval, end);
  while (!os::StopRequested() && Clock::now() < until) {
    std::this_thread::sleep_for(
        std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(20)));
  }
}

void PrintLine(const Exchange& e, std::uint64_t index, const Common& common) {
  nlohmann::json j = ExchangeJson(e, common.Language());
  j["index"] = index;
  std::cout << JsonText(j) << "\n";
}

// A port or line that failed fails every next exchange the same way, at
// once: without a pause asked for, the soak ends there with the reason
// rather than spinning.
SoakReport Soak(const Connection& connection, const SoakPlan& plan, const Common& common) {
  SoakReport r;
  LiveLine live;
  LogWatch log(plan.log);
  const auto start = Clock::now();
  const auto end = plan.length ? start + *plan.length : Clock::time_point::max();
  auto shown = start;
  for (std::uint64_t i = 0; plan.length ? Clock::now() < end : i < plan.count; ++i) {
    if (os::StopRequested()) break;
    if (i > 0 && plan.interval > Clock::duration::zero()) {
      Pause(plan.interval, end);
      if (os::StopRequested() || Clock::now() >= end) break;
    }
    log.Before();
    Exchange e = Run(plan.address, plan.request);
    ++r.results[e.result];
    r.times.Add(e.ms);
    if (e.result == Z_OK) r.lastData = e;
    if (log.Lost(e)) ++r.logLost;
    const ExitStatus kind = StatusOfResult(e.result);
    const bool failed = kind == kExitPort || kind == kExitLine;
    if (failed) e.why = WhyPortFailed(connection, e.result, common.Language());
    if (plan.jsonLines) PrintLine(e, i + 1, common);
    if (failed && plan.interval == Clock::duration::zero()) {
      r.stoppedBy = e;
      break;
    }
    if (Clock::now() - shown > std::chrono::milliseconds(200)) {
      shown = Clock::now();
      r.seconds = std::chrono::duration<double>(shown - start).count();
      live.Show(Counts(r));
    }
  }
  r.interrupted = os::StopRequested();
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return r;
}

nlohmann::json ReportJson(const SoakReport& r, const Connection& connection, const SoakPlan& plan,
                          const Common& common) {
  const auto language = common.Language();
  nlohmann::json j;
  j["connection"] = connection.Describe();
  j["exchanges"] = r.times.Count();
  j["seconds"] = r.seconds;
  j["per_second"] = r.seconds > 0 ? static_cast<double>(r.times.Count()) / r.seconds : 0.0;
  j["interval_ms"] = std::chrono::duration<double, std::milli>(plan.interval).count();
  j["interrupted"] = r.interrupted;
  j["stopped_by"] = r.stoppedBy ? ExchangeJson(*r.stoppedBy, language) : nullptr;
  j["results"] = nlohmann::json::object();
  for (const auto& [code, count] : r.results) {
    j["results"][zterm::StrToHex({code})] = {{"count", count},
                                             {"text", zterm::ResultText(code, language)},
                                             {"result_name", ResultName(code)}};
  }
  if (r.times.Count() > 0) {
    j["time_ms"] = {{"min", r.times.Min()},
                    {"median", r.times.Quantile(0.5)},
                    {"p99", r.times.Quantile(0.99)},
                    {"max", r.times.Max()}};
  }
  j["log"] = plan.log.empty() ? nlohmann::json(nullptr)
                              : nlohmann::json{{"file", plan.log}, {"lost", r.logLost}};
  if (r.lastData) j["last_data"] = ExchangeJson(*r.lastData, language);
  return j;
}

void PrintText(const SoakReport& r, const Connection& connection, const Common& common) {
  const auto language = common.Language();
  const double rate = r.seconds > 0 ? static_cast<double>(r.times.Count()) / r.seconds : 0;
  char rateText[32];
  std::snprintf(rateText, sizeof rateText, "%.1f", rate);
  std::cout << r.times.Count() << " exchanges with " << connection.Describe() << " in "
            << Duration(r.seconds * 1000) << ", " << rateText << " per second"
            << (r.interrupted ? " (stopped by Ctrl+C)" : "") << "\n";
  std::cout << "count      result\n";
  for (const auto& [code, count] : r.results) {
    const std::string c = std::to_string(count);
    std::cout << c << std::string(c.size() < 11 ? 11 - c.size() : 1, ' ')
              << zterm::ResultText(code, language) << "\n";
  }
  if (r.times.Count() > 0) {
    std::cout << "time per exchange: min " << Duration(r.times.Min()) << ", median "
              << Duration(r.times.Quantile(0.5)) << ", 99th percentile "
              << Duration(r.times.Quantile(0.99)) << ", max " << Duration(r.times.Max()) << "\n";
  }
  if (r.lastData) {
    std::cout << "last data " << zterm::StrToHex(r.lastData->answer) << "\n";
    if (const auto fields = AnswerFields(*r.lastData)) std::cout << FieldsText(*fields);
  }
  if (r.stoppedBy) {
    std::cout << "stopped after exchange " << r.times.Count() << ": "
              << zterm::ResultText(r.stoppedBy->result, language) << "\n";
    if (!r.stoppedBy->why.empty()) std::cout << r.stoppedBy->why << "\n";
  }
}

int RunRepeat(const RepeatOptions& o, const Common& common, bool counted) {
  RequireReadableStore(!o.log.empty());
  const Connection connection = Resolve(o.connection);
  if (o.words.size() < 2) throw Failure(kExitUsage, "repeat wants ADDRESS COMMAND [DATA...]");
  SoakPlan plan;
  plan.address = ReaderAddress(o.words[0], "the address", o.raw);
  plan.request =
      ComposeRequest(std::vector<std::string>(o.words.begin() + 1, o.words.end()), o.raw);
  plan.count = o.count;
  if (!counted) plan.length = ParseDuration(o.duration, "--for", false);
  if (!o.interval.empty()) plan.interval = ParseDuration(o.interval, "--interval", true);
  plan.log = o.log;
  plan.jsonLines = o.jsonLines;
  const auto map = UseConnection(connection);
  if (!o.log.empty()) EnableLog(o.log);
  os::CatchStopSignals();
  const SoakReport report = Soak(connection, plan, common);
  if (!o.log.empty()) Z_DisableLog();
  if (common.json || o.jsonLines) {
    std::cout << JsonText(ReportJson(report, connection, plan, common)) << std::endl;
  } else {
    PrintText(report, connection, common);
  }
  if (report.logLost > 0) {
    std::cerr << "zorvan: the log " << o.log << " lost the entries of " << report.logLost << " of "
              << report.times.Count()
              << " exchanges (is the disk full?); the results above stand\n";
  }
  if (report.interrupted) return kExitInterrupted;
  if (report.logLost > 0) return kExitStore;
  if (report.stoppedBy) return StatusOfResult(report.stoppedBy->result);
  const bool allOk = report.results.size() == 1 && report.results.begin()->first == Z_OK;
  return allOk || report.results.empty() ? kExitOk : kExitSoakFailures;
}

}  // namespace

void AddRepeatCommand(CLI::App& app, Common& common) {
  auto o = std::make_shared<RepeatOptions>();
  CLI::App* repeat = app.add_subcommand("repeat", "a soak run: one request again and again");
  repeat->description(
      "Sends the same request (as io takes it) --count times or for --for a duration, with "
      "a live line of counts on a terminal, and then reports how many exchanges ended with "
      "each result code and the time per exchange (min, median, 99th percentile, max). "
      "--interval pauses between exchanges. A port or line that fails (no such device, "
      "another program holds it, the line went away) ends the run at once with the reason; "
      "with --interval the run goes on, trying again after each pause. "
      "Ctrl+C stops after the exchange under way and reports; a second Ctrl+C ends at once, "
      "without the report. --log FILE writes the library's exchange log for the run, with "
      "your log settings; entries that did not reach it (a full disk) end the run with "
      "status 3. --json-lines prints one JSON object per exchange as it ends, then the "
      "report.\n\n"
      "Examples:\n"
      "  zorvan repeat --count 10000 01 10\n"
      "  zorvan repeat -n 100 -i 500ms --json-lines 01 10\n"
      "  zorvan repeat --for 8h --log night.log --json 01 Настройки Чтение\n");
  AddConnectionOptions(*repeat, o->connection);
  CLI::Option* count =
      repeat->add_option("-n,--count", o->count, "this many exchanges")->check(CountOfExchanges());
  CLI::Option* length =
      repeat->add_option("--for", o->duration, "exchanges for this long (30s, 10m, 8h)");
  count->excludes(length);
  repeat->add_option("-i,--interval", o->interval,
                     "a pause between exchanges (500ms, 2s); a failing port is tried again "
                     "after it");
  repeat->add_option("-l,--log", o->log, "write the library's exchange log to this file");
  repeat->add_flag("--json-lines", o->jsonLines,
                   "one JSON object per exchange as it ends, then the report");
  repeat->add_flag("-r,--raw", o->raw, "send the codes as given, without the catalogue's checks");
  repeat->add_option("words", o->words, "ADDRESS COMMAND [FUNCTION] [DATA...]")->required();
  repeat->callback([o, &common, count, length] {
    if (count->count() == 0 && length->count() == 0) {
      throw Failure(kExitUsage, "repeat wants --count N or --for DURATION");
    }
    common.status = RunRepeat(*o, common, count->count() > 0);
  });
}

}  // namespace zorvan
