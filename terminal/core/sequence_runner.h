#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sequence.h"

namespace zterm {

// What one exchange of a run gave, as the caller's exchange made it.
struct TRunExchange {
  std::uint8_t code = 0;
  Bytes answer;        // the answer data
  Bytes requestFrame;  // as sent
  Bytes answerFrame;   // everything received
  double ms = 0;
};

// One exchange of the run and its verdict.
struct TStepResult {
  std::size_t step = 0;  // index of the step in the file, from 0
  const TSequenceStep* definition = nullptr;
  std::uint32_t repeat = 1;  // 1 .. definition->repeat
  TRequest request;          // as sent, the variables filled in
  TVariableValues values;
  TRunExchange exchange;
  std::vector<TDifference> differences;
  // The result said the line or connection could not be used (the port,
  // its lock, sending or receiving), which no step expected: not the
  // reader's answer, and the run ends here.
  bool connectionFailed = false;

  bool Passed() const { return differences.empty(); }
};

struct TRunSummary {
  std::uint64_t planned = 0;  // every exchange of every step, repeats counted
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t notRun = 0;
  // The step whose difference stopped the run.
  std::optional<std::size_t> stoppedAtStep;
  // The result that stopped it there when the line or connection could
  // not be used (TStepResult::connectionFailed).
  std::optional<std::uint8_t> connectionFailure;
  bool interrupted = false;  // stopped from outside (Ctrl+C, the Stop button)
  double seconds = 0;
  // The serial number after the last one sent (the first value when none
  // was): where the next run goes on, so that no number is given twice.
  std::uint32_t nextSerial = 0;

  bool AllPassed() const { return failed == 0 && notRun == 0; }
};

// Runs the exchanges of a sequence one by one, judging each against its
// step. It makes no exchange itself and never waits: the caller runs each
// exchange (on whatever thread and transport it has) and keeps the pauses,
// so that the command line and the window each stay in charge of their
// own time.
class TSequenceRunner {
 public:
  // Runs exchange(address, request, the step's answer timeout) for the
  // next one.
  using Exchange = std::function<TRunExchange(std::uint8_t address, const TRequest& request,
                                              std::optional<std::uint32_t> timeoutMs)>;

  // serial: the serial number's first value; now: the date and time bytes
  // at the moment of sending.
  TSequenceRunner(const TSequence& sequence, std::uint32_t serial,
                  std::function<Bytes()> now = NowBytes);

  bool Done() const;
  // The next exchange, run and judged. Only when not Done().
  TStepResult RunNext(const Exchange& exchange);
  // How long to wait before the next exchange (the pause of the one just
  // run); 0 when the run is done.
  std::uint32_t PauseBeforeNext() const;
  // No further exchange: the run ends as interrupted.
  void Stop();

  TRunSummary Summary(double seconds) const;

 private:
  void Advance();

  const TSequence& sequence_;
  std::function<Bytes()> now_;
  std::uint32_t serial_;
  std::size_t step_ = 0;
  std::uint32_t repeat_ = 1;
  std::uint32_t lastPause_ = 0;
  bool stopped_ = false;
  bool interrupted_ = false;
  std::optional<std::size_t> stoppedAtStep_;
  std::optional<std::uint8_t> connectionFailure_;
  std::uint64_t passed_ = 0, failed_ = 0;
};

}  // namespace zterm
