#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "exchange.h"
#include "sequence_runner.h"

namespace zorvan {

// One exchange of a run: the runner's verdict and the exchange as the tool
// made it.
struct RunExchange {
  zterm::TStepResult result;
  Exchange exchange;
};

// What one step of the file came to over its repeats.
struct StepTally {
  std::uint32_t run = 0;
  std::uint32_t failed = 0;
  double ms = 0;
  std::string firstDifference;  // "#2: result: expected 00, got 55"
  // Why the line or connection could not be used, when that ended the run
  // at this step: an error of the run, not a failure of the reader.
  std::string connectionError;
  std::string frames;  // request and answer frames, one exchange a line
};

// The reports of a run: for a person, as JSON Lines, and as JUnit XML.
class RunReport {
 public:
  RunReport(const zterm::TSequence& sequence, zterm::TextLanguage language);

  void Add(const RunExchange& e);

  std::string ExchangeText(const RunExchange& e) const;
  nlohmann::json ExchangeJson(const RunExchange& e) const;
  std::string SummaryText(const zterm::TRunSummary& summary, const std::string& connection) const;
  nlohmann::json SummaryJson(const zterm::TRunSummary& summary, const std::string& connection,
                             int exitStatus) const;
  // One test case a step; steps not run are skipped. timestamp: ISO 8601
  // local time of the start.
  std::string JUnitXml(const zterm::TRunSummary& summary, const std::string& timestamp) const;

 private:
  std::string Differences(const zterm::TStepResult& r) const;

  const zterm::TSequence& sequence_;
  zterm::TextLanguage language_;
  std::vector<StepTally> tallies_;
};

// A JUnit report of a file refused before anything was sent: one test case
// that is in error, so that a CI system shows why.
std::string RefusedJUnitXml(const std::string& file, const std::string& message,
                            const std::string& timestamp);

}  // namespace zorvan
