#include "sequence_runner.h"

#include <cmath>

#include "ostrel232.h"

namespace zterm {
namespace {

// Results of the line or connection rather than of a reader: every step
// after one would differ the same way, and a CI job would report a
// regression of the reader where a cable or a port is missing.
bool IsConnectionFailure(std::uint8_t code) {
  switch (code) {
    case Z_ERR_PORT_LOCK:
    case Z_ERR_NOT_SET:
    case Z_ERR_PORT_BUSY:
    case Z_ERR_RECEIVE:
    case Z_ERR_SEND:
    case Z_ERR_OPEN:
      return true;
    default:
      return false;
  }
}

std::vector<TDifference> Judge(const TSequenceStep& step, const TStepResult& r) {
  std::vector<TDifference> differences;
  const std::uint8_t code = r.exchange.code;
  if (!step.result.Accepts(code)) {
    differences.push_back({TDifference::Kind::Result, step.result.Text(), StrToHex({code}), 0, {}});
  } else if (code == 0) {
    // Data is only compared when the answer carried data.
    for (const auto& check : step.checks) {
      for (TDifference& d : check->Check(r.exchange.answer, r.values)) {
        differences.push_back(std::move(d));
      }
    }
  }
  if (step.timeLimitMs && r.exchange.ms > *step.timeLimitMs) {
    differences.push_back({TDifference::Kind::Time,
                           std::to_string(*step.timeLimitMs),
                           std::to_string(std::lround(r.exchange.ms)),
                           0,
                           {}});
  }
  return differences;
}

}  // namespace

TSequenceRunner::TSequenceRunner(const TSequence& sequence, std::uint32_t serial,
                                 std::function<Bytes()> now)
    : sequence_(sequence), now_(std::move(now)), serial_(serial) {}

bool TSequenceRunner::Done() const { return stopped_ || step_ >= sequence_.steps.size(); }

TStepResult TSequenceRunner::RunNext(const Exchange& exchange) {
  const TSequenceStep& step = sequence_.steps[step_];
  TStepResult r;
  r.step = step_;
  r.definition = &step;
  r.repeat = repeat_;
  r.values = {serial_, step.data.Uses(TVariable::Now) ? now_() : Bytes(6, 0)};
  r.request = {step.command, step.data.Fill(r.values)};
  r.exchange = exchange(step.address, r.request, step.timeoutMs);
  r.differences = Judge(step, r);
  // The helper window's "+1" after each insertion of the number.
  if (step.Uses(TVariable::Serial)) ++serial_;
  (r.Passed() ? passed_ : failed_) += 1;
  lastPause_ = step.pauseMs;
  r.connectionFailed = !r.Passed() && IsConnectionFailure(r.exchange.code);
  if (r.connectionFailed) connectionFailure_ = r.exchange.code;
  if (!r.Passed() && (step.onDifference == TOnDifference::Stop || r.connectionFailed)) {
    stopped_ = true;
    stoppedAtStep_ = step_;
  }
  Advance();
  return r;
}

void TSequenceRunner::Advance() {
  if (++repeat_ <= sequence_.steps[step_].repeat) return;
  repeat_ = 1;
  ++step_;
}

std::uint32_t TSequenceRunner::PauseBeforeNext() const { return Done() ? 0 : lastPause_; }

void TSequenceRunner::Stop() {
  if (Done()) return;
  stopped_ = true;
  interrupted_ = true;
}

TRunSummary TSequenceRunner::Summary(double seconds) const {
  TRunSummary s;
  s.planned = sequence_.ExchangeCount();
  s.passed = passed_;
  s.failed = failed_;
  s.notRun = s.planned - passed_ - failed_;
  s.nextSerial = serial_;
  s.connectionFailure = connectionFailure_;
  s.stoppedAtStep = stoppedAtStep_;
  s.interrupted = interrupted_;
  s.seconds = seconds;
  return s;
}

}  // namespace zterm
