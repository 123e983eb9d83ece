#include <signal.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "control.h"
#include "fault_plan.h"
#include "hex_bytes.h"
#include "line.h"
#include "options.h"
#include "port_map.h"
#include "reader.h"
#include "recording.h"
#include "scenario.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

bool quiet = false;

void Report(const std::string& line) { std::cout << line << std::endl; }

// Lines about each exchange, which --quiet leaves out.
void ReportExchange(const std::string& line) {
  if (!quiet) Report(line);
}

// Without SA_RESTART, so that a blocked write or wait ends on the signal.
// SIGHUP is what a simulator gets when the terminal window it runs in is
// closed: it too ends it the orderly way, which removes its port link.
void OnStopSignals() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// Waits ms, or less when a stop signal comes: sleep_for sleeps on through
// the signal, and a reader told to answer after a minute must still end at
// once on Ctrl+C or SIGTERM.
void Pause(std::uint32_t ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopRequested) {
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(10)));
  }
}

// Plays one answer; false when the line is to be closed.
bool Transmit(zsim::Line& line, const zsim::Transmission& t, std::mt19937_64& random,
              const std::vector<std::string>& struck) {
  const auto floodEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(t.floodMs);
  while (std::chrono::steady_clock::now() < floodEnd && !stopRequested) {
    line.Send(zsim::Noise(4096, random));
  }
  ostrel::Bytes all;
  for (const zsim::Piece& piece : t.pieces) {
    Pause(piece.pauseBeforeMs);
    // Told to stop: the rest of the answer stays unsent.
    if (stopRequested) return true;
    if (!line.Send(piece.bytes)) return false;
    all.insert(all.end(), piece.bytes.begin(), piece.bytes.end());
  }
  std::string faults;
  for (const std::string& word : struck) faults += (faults.empty() ? " (" : " ") + word;
  if (!faults.empty()) faults += ")";
  if (!all.empty() || !faults.empty()) ReportExchange("answer " + ostrel::HexBytes(all) + faults);
  return !t.hangup;
}

// What one run of the simulator keeps from request to request.
struct Session {
  const zsim::Options& options;
  const zsim::Scenario& scenario;
  zsim::ReaderState state;
  zsim::FaultPlan plan;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  bool hangupAsked = false;

  std::uint64_t NowMs() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
  }
};

std::string FaultList(const Session& s) {
  std::string list;
  for (const std::string& f : s.plan.Describe()) list += " " + f;
  return list.empty() ? " none" : list;
}

// One command of the control socket: the change is reported on standard
// output as well as answered, so that a soak's log shows when it came.
std::string Control(Session& s, const std::string& line) {
  std::istringstream words(line);
  std::string verb, arg, extra;
  words >> verb >> arg >> extra;
  auto done = [&](const std::string& what) {
    Report("control " + what);
    return "ok " + what;
  };
  if (!extra.empty()) return "error one word after the command, no more: " + line;
  if (verb == "fault" || verb == "delay") {
    std::string why;
    const auto f = zsim::ScheduledFault::Parse(verb == "delay" ? "delay=" + arg : arg, &why);
    if (!f) return "error " + why;
    s.plan.Add(*f, s.NowMs());
    return done("fault " + f->Text() + " on");
  }
  if (verb == "off" && !arg.empty()) {
    if (!s.plan.Remove(arg)) return "error no fault " + arg + " is on";
    return done("fault " + arg + " off");
  }
  if (verb == "clear" && arg.empty()) {
    s.plan.Clear();
    return done("faults off");
  }
  if (verb == "faults" && arg.empty()) return "ok" + FaultList(s);
  if (verb == "hangup" && arg.empty()) {
    s.hangupAsked = true;
    return done("hangup");
  }
  return "error unknown command (fault SPEC, delay MS, off NAME, clear, faults, hangup): " + line;
}

// Drops the client as a hang-up fault does; false when the simulator ends.
bool HangUp(zsim::Line& line, zsim::RequestParser& parser) {
  Report("hangup");
  line.HangUp();
  if (line.EndsOnHangUp()) return false;
  parser = zsim::RequestParser();
  return true;
}

int Serve(zsim::Line& line, Session& s, zsim::ControlSocket* control) {
  zsim::RequestParser parser;
  std::string lastClient;
  while (!stopRequested) {
    ostrel::Bytes in;
    if (!line.Receive(in, 100)) {
      Report("hangup");
      return 0;
    }
    if (control) control->Serve([&](const std::string& c) { return Control(s, c); });
    if (s.hangupAsked) {
      s.hangupAsked = false;
      if (!HangUp(line, parser)) return 0;
      continue;
    }
    for (const ostrel::Bytes& frame : parser.Take(in)) {
      std::string why;
      const auto request = zsim::Understand(s.options.reader, frame, &why);
      if (!request) {
        ReportExchange("ignored (" + why + ") " + ostrel::HexBytes(frame));
        continue;
      }
      if (line.Client() != lastClient) {
        lastClient = line.Client();
        ReportExchange("client " + lastClient);
      }
      ReportExchange("request " + ostrel::HexBytes(frame));
      zsim::Answer answer = s.scenario.Find(request->address, request->command, request->params);
      answer.Resolve(s.state, request->params);
      const auto struck = s.plan.ApplyTo(answer.faults, s.NowMs());
      const auto plan = zsim::PlanAnswer(s.options.reader, *request, answer, s.plan.Random());
      if (!Transmit(line, plan, s.plan.Random(), struck)) {
        if (!HangUp(line, parser)) return 0;
        break;
      }
    }
  }
  return 0;
}

// Only a regular file of a sane size is read, so that a device or a FIFO
// named by mistake cannot stall or swell the run (/dev/zero would fill the
// memory, a FIFO wait for ever, a folder read as empty).
std::optional<std::string> UnreadableFile(const std::string& file, std::uintmax_t largest) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec) return "cannot read " + file + ": " + ec.message();
  if (!std::filesystem::is_regular_file(status))
    return "cannot read " + file + ": it is not a regular file";
  if (std::filesystem::file_size(file, ec) > largest)
    return "cannot read " + file + ": it is larger than " + std::to_string(largest >> 20) + " MiB";
  return std::nullopt;
}

// A scenario is a few lines of text.
constexpr std::uintmax_t kLargestScenario = 16u << 20;

std::optional<zsim::Scenario> LoadScenario(const std::string& file) {
  if (file.empty()) return zsim::Scenario();
  if (const auto why = UnreadableFile(file, kLargestScenario)) {
    std::cerr << "zorvan-sim: " << *why << "\n";
    return {};
  }
  std::ifstream in(file);
  if (!in) {
    std::cerr << "zorvan-sim: cannot read " << file << "\n";
    return {};
  }
  std::string error;
  auto scenario = zsim::Scenario::Parse(in, &error);
  if (!scenario) std::cerr << "zorvan-sim: " << file << ", " << error << "\n";
  return scenario;
}

// The port-map link com<N> -> the pseudo-terminal, made as the terminal's
// port dialog makes it: a link that is there is replaced, and what it led
// to is kept to be put back.
struct PortLink {
  std::filesystem::path path;
  std::optional<std::string> before;
};

std::optional<PortLink> Link(const zsim::Options& o, const std::string& target) {
  const std::filesystem::path path =
      std::filesystem::path(o.linkDir) / ostrel::PortLinkName(o.comPort);
  PortLink link{path, ostrel::LinkTarget(path.string())};
  if (const auto why = ostrel::MapPortIn(o.linkDir, o.comPort, target)) {
    std::cerr << "zorvan-sim: cannot link " << *why << "\n";
    return {};
  }
  return link;
}

// Only a link that still leads to this simulator's line: a link someone
// made anew meanwhile is theirs. Left behind, it would lead the next
// exchange on that COM number to whatever terminal gets the number next.
// The user's own mapping of the number (a device, not another simulator's
// or monitor's pseudo-terminal, which may be gone) comes back.
void Unlink(const zsim::Options& o, const PortLink& link, const std::string& line) {
  if (ostrel::LinkTarget(link.path.string()) != line) return;
  const bool putBack = link.before && !link.before->starts_with("/dev/pts/") &&
                       !ostrel::MapPortIn(o.linkDir, o.comPort, *link.before);
  std::error_code ignored;
  if (!putBack) std::filesystem::remove(link.path, ignored);
}

// A recording is read whole.
constexpr std::uintmax_t kLargestRecording = 256u << 20;

int WriteScenarioOfRecording(const zsim::Options& o) {
  std::ifstream file;
  if (o.recordingFile != "-") {
    if (const auto why = UnreadableFile(o.recordingFile, kLargestRecording)) {
      std::cerr << "zorvan-sim: " << *why << "\n";
      return 2;
    }
    file.open(o.recordingFile, std::ios::binary);
  }
  zsim::Recording recording = zsim::ReadRecording(o.recordingFile == "-" ? std::cin : file);
  const auto format = o.formatGiven ? o.reader.format : zsim::GuessFormat(recording);
  zsim::MadeScenario made;
  if (format) made = zsim::ScenarioFrom(recording, {*format, o.keepDelays, o.unseen});
  for (const std::string& why : recording.unusable) {
    std::cerr << "zorvan-sim: " << o.recordingFile << ", " << why << "\n";
  }
  if (made.rules == 0) {
    std::cerr << "zorvan-sim: " << o.recordingFile
              << " holds no exchange that can be answered again (see above)\n";
    return 1;
  }
  std::cout << made.text;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto options = zsim::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
  if (!options) {
    std::cerr << "zorvan-sim: " << error << "\n";
    return 2;
  }
  if (options->help) {
    std::cout << zsim::kUsage;
    return 0;
  }
  if (options->version) {
    std::cout << "zorvan-sim " << ZORVAN_VERSION << "\n";
    return 0;
  }
  if (!options->recordingFile.empty()) return WriteScenarioOfRecording(*options);
  const auto scenario = LoadScenario(options->scenarioFile);
  if (!scenario) return 2;

  quiet = options->quiet;
  OnStopSignals();

  Session session{*options, *scenario, scenario->InitialState(), zsim::FaultPlan(options->seed)};
  for (const zsim::ScheduledFault& f : options->faults) session.plan.Add(f, 0);
  std::unique_ptr<zsim::ControlSocket> control;
  if (!options->controlPath.empty()) {
    control = zsim::ControlSocket::Open(options->controlPath, &error);
    if (!control) {
      std::cerr << "zorvan-sim: " << error << "\n";
      return 1;
    }
  }

  const std::unique_ptr<zsim::Line> line =
      options->netPort == 0
          ? zsim::OpenPtyLine(&error)
          : zsim::OpenNetworkLine(options->tcp, options->bindAddress, options->netPort, &error);
  if (!line) {
    std::cerr << "zorvan-sim: " << error << "\n";
    return 1;
  }
  Report("port " + line->Where());
  std::optional<PortLink> link;
  if (options->comPort != 0) {
    link = Link(*options, line->Where());
    if (!link) return 1;
    Report("linked " + link->path.string() + " -> " + line->Where());
  }
  // The seed goes out first, so that a soak that failed can be played again.
  Report("seed " + std::to_string(options->seed));
  if (control) Report("control " + control->Path());
  Report("ready");
  const int status = Serve(*line, session, control.get());
  if (link) Unlink(*options, *link, line->Where());
  return status;
}
