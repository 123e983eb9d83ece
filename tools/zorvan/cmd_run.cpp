#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "answer_reason.h"
#include "catalogue_file.h"
#include "cli.h"
#include "connection.h"
#include "exchange.h"
#include "exit_status.h"
#include "locale_dates.h"
#include "reg_helpers.h"
#include "run_report.h"
#include "sequence_file.h"
#include "settings.h"
#include "system.h"

namespace zorvan {
namespace {

using Clock = std::chrono::steady_clock;

struct RunOptions {
  ConnectionOptions connection;
  std::string file;
  std::string junit;
};

std::string Timestamp() {
  const ostrel::LocalTime t = ostrel::LocalClock().Now();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

void WriteJUnit(const std::string& path, const std::string& xml) {
  if (path.empty()) return;
  std::ofstream out(std::filesystem::path(std::u8string(path.begin(), path.end())),
                    std::ios::binary | std::ios::trunc);
  out << xml;
  out.close();
  if (!out) throw Failure(kExitStore, "--junit: cannot write " + path);
}

// The file's [connection] as the options that say the same, so that it is
// checked and resolved as the command line is.
std::vector<std::string> ConnectionWords(const zterm::TSequenceConnection& c) {
  std::vector<std::string> words;
  const auto add = [&](const char* option, const auto& value) {
    if (!value) return;
    words.push_back(option);
    if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, std::string>) {
      words.push_back(*value);
    } else {
      words.push_back(std::to_string(*value));
    }
  };
  add("--com", c.com);
  add("--device", c.device);
  add("--tcp", c.tcp);
  add("--udp", c.udp);
  add("--baud", c.baud);
  add("--check", c.check);
  add("--timeout", c.timeoutMs);
  add("--byte-timeout", c.byteTimeoutMs);
  add("--port-timeout", c.portTimeoutMs);
  if (c.addressByte) words.push_back(*c.addressByte ? "--address-byte" : "--no-address");
  return words;
}

bool Given(const CLI::Option* option) { return option && option->count() > 0; }

// The command line's options over the file's: each option given on the
// command line wins, and a port or address given there replaces the file's
// whole choice of line.
ConnectionOptions Merged(const ConnectionOptions& line, const ConnectionOptions& file) {
  ConnectionOptions m = line;
  auto& g = m.given;
  const auto take = [](CLI::Option*& given, CLI::Option* fileGiven, auto& value,
                       const auto& fileValue) {
    if (Given(given) || !Given(fileGiven)) return;
    given = fileGiven;
    value = fileValue;
  };
  const auto& l = line.given;
  if (!Given(l.com) && !Given(l.device) && !Given(l.tcp) && !Given(l.udp)) {
    take(g.com, file.given.com, m.com, file.com);
    take(g.device, file.given.device, m.device, file.device);
    take(g.tcp, file.given.tcp, m.tcp, file.tcp);
    take(g.udp, file.given.udp, m.udp, file.udp);
  }
  take(g.baud, file.given.baud, m.baud, file.baud);
  take(g.check, file.given.check, m.check, file.check);
  take(g.readTimeout, file.given.readTimeout, m.readTimeout, file.readTimeout);
  take(g.nextByteTimeout, file.given.nextByteTimeout, m.nextByteTimeout, file.nextByteTimeout);
  take(g.waitPortTimeout, file.given.waitPortTimeout, m.waitPortTimeout, file.waitPortTimeout);
  if (!Given(l.noAddress) && !Given(l.addressByte)) {
    take(g.noAddress, file.given.noAddress, m.noAddress, file.noAddress);
    take(g.addressByte, file.given.addressByte, m.addressByte, file.addressByte);
  }
  return m;
}

// A pause that Ctrl+C cuts short.
void Pause(std::uint32_t ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!os::StopRequested() && Clock::now() < end) {
    std::this_thread::sleep_for(
        std::min<Clock::duration>(end - Clock::now(), std::chrono::milliseconds(20)));
  }
}

// The file's text: only a regular file, which a FIFO or a device named by
// mistake is not, and no larger than a sequence file can be.
std::string SequenceText(const std::string& file) {
  const std::filesystem::path path(std::u8string(file.begin(), file.end()));
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  std::string why;
  if (ec || !std::filesystem::exists(status)) {
    why = "no such file";
  } else if (!std::filesystem::is_regular_file(status)) {
    why = "not a regular file";
  } else {
    std::ifstream in(path, std::ios::binary);
    std::string text(zterm::kLargestSequenceFile + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad() || !in.eof()) {
      why = text.size() > zterm::kLargestSequenceFile ? "larger than 1 MiB: no sequence file"
                                                      : "it cannot be read";
    } else {
      return text;
    }
  }
  throw Failure(kExitStore, file + ": " + why);
}

// Refused before anything is sent; the JUnit report says why.
zterm::TSequence ReadFile(const RunOptions& o, const Common& common) {
  try {
    try {
      return zterm::ParseSequence(SequenceText(o.file), o.file, zterm::StoredCatalogue(),
                                  common.Language());
    } catch (const zterm::TSequenceFileError& e) {
      throw Failure(kExitUsage, e.what());
    }
  } catch (const Failure& e) {
    WriteJUnit(o.junit, RefusedJUnitXml(o.file, e.what(), Timestamp()));
    throw;
  }
}

// A mistake in the file's [connection] that only the connection's own
// checks find (a host with no IPv4 address): refused as a mistake of the
// file, before anything is sent, with the JUnit report saying why.
[[noreturn]] void RefuseConnection(const RunOptions& o, const std::string& message) {
  WriteJUnit(o.junit, RefusedJUnitXml(o.file, message, Timestamp()));
  throw Failure(kExitUsage, message);
}

// The connection the run uses. When the file's tcp or udp is what the
// connection's checks refuse, the message names the file's line and key,
// not an option the user never typed.
Connection RunConnection(const RunOptions& o, const ConnectionOptions& fromFile,
                         const zterm::TSequenceConnection& file) {
  try {
    return Resolve(Merged(o.connection, fromFile));
  } catch (const Failure& e) {
    const auto& l = o.connection.given;
    const bool lineFromFile = !Given(l.com) && !Given(l.device) && !Given(l.tcp) && !Given(l.udp);
    std::string what = e.what();
    if (!lineFromFile || (what.rfind("--tcp", 0) != 0 && what.rfind("--udp", 0) != 0)) throw;
    RefuseConnection(o, o.file + ":" + std::to_string(file.endpointLine) + ": " + what.substr(2));
  }
}

int RunSequence(const RunOptions& o, const Common& common) {
  RequireReadableStore(false);
  const std::string started = Timestamp();
  const zterm::TSequence sequence = ReadFile(o, common);
  ConnectionOptions fromFile;
  CLI::App fileApp;
  AddConnectionOptions(fileApp, fromFile);
  std::vector<std::string> words = ConnectionWords(sequence.connection);
  std::reverse(words.begin(), words.end());
  try {
    fileApp.parse(words);
  } catch (const CLI::ParseError& e) {
    RefuseConnection(o, o.file + ": [connection]: " + e.what());
  }
  const Connection connection = RunConnection(o, fromFile, sequence.connection);
  const auto map = UseConnection(connection);
  const std::uint32_t serial = sequence.serial.value_or(
      sequence.Uses(zterm::TVariable::Serial) ? zterm::ReadStoredSerial() : 0);
  zterm::TSequenceRunner runner(sequence, serial);
  RunReport report(sequence, common.Language());
  os::CatchStopSignals();
  LiveLine live;
  Exchange last;
  TPortParams port = connection.port;
  port.Size = sizeof port;
  const auto exchange = [&](std::uint8_t address, const zterm::TRequest& request,
                            std::optional<std::uint32_t> timeout) {
    TPortParams stepPort = port;
    if (timeout) stepPort.ReadTotalTimeout = *timeout;
    Z_SetPortParams(&stepPort);
    Request sent;
    sent.command = request.command;
    sent.data = request.data;
    last = Run(address, sent);
    last.why = WhyPortFailed(connection, last.result, common.Language());
    if (last.why.empty()) {
      last.why = zterm::NoAnswerReason(
          {last.result, last.answerFrame, static_cast<std::int32_t>(last.ms), connection.network,
           stepPort.BaudRate, stepPort.ReadTotalTimeout, stepPort.ReadNextByteTimeout},
          common.Language());
    }
    return zterm::TRunExchange{last.result, last.answer, last.requestFrame, last.answerFrame,
                               last.ms};
  };
  const auto start = Clock::now();
  std::uint64_t done = 0;
  while (!runner.Done()) {
    if (os::StopRequested()) {
      runner.Stop();
      break;
    }
    live.Show("exchange " + std::to_string(done + 1) + " of " +
              std::to_string(sequence.ExchangeCount()));
    RunExchange e{runner.RunNext(exchange), {}};
    e.exchange = last;
    e.exchange.request.name = e.result.definition->requestText;
    // The answer's fields are reported as zorvan io gives them.
    e.exchange.request.layouts = e.result.definition->layouts;
    ++done;
    report.Add(e);
    live.Show("");
    if (common.json) {
      std::cout << JsonText(report.ExchangeJson(e)) << std::endl;
    } else {
      std::cout << report.ExchangeText(e) << std::flush;
    }
    Pause(runner.PauseBeforeNext());
  }
  if (os::StopRequested()) runner.Stop();
  const zterm::TRunSummary summary =
      runner.Summary(std::chrono::duration<double>(Clock::now() - start).count());
  const int status = summary.interrupted         ? kExitInterrupted
                     : summary.connectionFailure ? StatusOfResult(*summary.connectionFailure)
                     : summary.AllPassed()       ? kExitOk
                                                 : kExitRunFailures;
  if (common.json) {
    std::cout << JsonText(report.SummaryJson(summary, connection.Describe(), status)) << std::endl;
  } else {
    std::cout << report.SummaryText(summary, connection.Describe()) << std::flush;
  }
  WriteJUnit(o.junit, report.JUnitXml(summary, started));
  // Numbers taken from the store go on where this run left them, as the
  // helper window's do: the next run must not give them a second time.
  if (!sequence.serial && summary.nextSerial != serial &&
      !zterm::StoreSerialAfter(serial, summary.nextSerial)) {
    throw Failure(kExitStore, "the serial number to go on from (" +
                                  std::to_string(summary.nextSerial) +
                                  ") could not be stored: " + zterm::LastWriteProblem());
  }
  return status;
}

}  // namespace

void AddRunCommand(CLI::App& app, Common& common) {
  auto o = std::make_shared<RunOptions>();
  CLI::App* run = app.add_subcommand("run", "a sequence file: requests with expected answers");
  run->description(
      "Runs the steps of a sequence file (TOML) in order: each sends one request and checks "
      "the result, the answer data (its bytes, or its typed fields by the catalogue entry's "
      "layout) and the time against what the step expects; a difference "
      "stops the run or goes on, as the step says. A file with a mistake is refused, with its "
      "line, before anything is sent. Each exchange is reported as it ends, then a summary; "
      "--json gives one JSON object a line for each, and --junit FILE a JUnit XML report "
      "with one test case a step, for CI systems. The file's [connection] is used where the "
      "command line gives no option of its own. Ctrl+C stops after the exchange under way "
      "and reports; a second Ctrl+C ends at once.\n\n"
      "Examples:\n"
      "  zorvan run checks.toml\n"
      "  zorvan run --junit report.xml --com 3 checks.toml\n");
  AddConnectionOptions(*run, o->connection);
  run->add_option("--junit", o->junit, "also write a JUnit XML report to this file");
  run->add_option("file", o->file, "the sequence file")->required();
  run->callback([o, &common] { common.status = RunSequence(*o, common); });
}

}  // namespace zorvan
