/*
 * Turns the exchanges of a sequence run into reports. ExchangeText and ExchangeJson describe a
 * single exchange straight from what they are given. Add gathers the same exchanges into one tally
 * per step, and JUnitXml reads those tallies, so it belongs after the last Add. The two summaries
 * take their counts from the runner's TRunSummary instead. RefusedJUnitXml needs no run at all and
 * builds its document from its arguments alone.
 */
#include "run_report.h"

#include <cstdio>

#include "exit_status.h"
#include "text_codec.h"

namespace zorvan {
namespace {

// Milliseconds in, seconds with three decimals out: 1500 gives "1.500".
std::string Seconds(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ms / 1000);
  return text;
}

// Text for an XML attribute or element: the five special characters as
// entities; characters XML 1.0 forbids (control characters), and every
// byte of text that is not UTF-8, as "?".
std::string Xml(const std::string& text) {
  // Judged once for the whole text, so a single bad sequence turns every byte from 0x80 up into
  // "?", the well-formed characters among them too.
  const bool utf8 = zterm::IsValidUtf8(text);
  std::string out;
  for (const char c : text) {
    // Where char is signed, a byte such as 0xD0 is negative and would pass for a control character
    // in the test against 0x20.
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        if ((b < 0x20 && c != '\n' && c != '\t') || (b >= 0x80 && !utf8)) {
          out += '?';
        } else {
          out += c;
        }
    }
  }
  return out;
}

// The index counts from 0, the number shown from 1. Index 1 with the name "login" gives "2 login";
// with the name "2" it gives just "2".
std::string StepName(const zterm::TSequenceStep& step, std::size_t index) {
  const std::string number = std::to_string(index + 1);
  return step.name == number ? number : number + " " + step.name;
}

}  // namespace

// The sequence is kept by reference, so it must outlive the report, and its steps must not grow:
// the tallies are sized here, once.
RunReport::RunReport(const zterm::TSequence& sequence, zterm::TextLanguage language)
    : sequence_(sequence), language_(language), tallies_(sequence.steps.size()) {}

std::string RunReport::Differences(const zterm::TStepResult& r) const {
  std::string out;
  for (const zterm::TDifference& d : r.differences) {
    out += (out.empty() ? "" : "; ") + zterm::DifferenceText(d, language_);
  }
  return out;
}

// Call it once for each exchange. The step index goes unchecked into the tallies, so it must come
// from the sequence given to the constructor.
void RunReport::Add(const RunExchange& e) {
  StepTally& t = tallies_[e.result.step];
  ++t.run;
  t.ms += e.exchange.ms;
  // Only a step with several repeats gets the prefix, such as "#2: ", which tells its exchanges
  // apart in the tally's texts.
  const std::string repeat =
      e.result.definition->repeat > 1 ? "#" + std::to_string(e.result.repeat) + ": " : "";
  // Tested before the verdict, so a broken connection counts in run but not in failed. JUnitXml
  // takes a non-empty connectionError as the mark of an error.
  if (e.result.connectionFailed) {
    t.connectionError = repeat + Differences(e.result) +
                        (e.exchange.why.empty() ? "" : " (" + e.exchange.why + ")");
  } else if (!e.result.Passed()) {
    // Later differences only raise the count; the text stays that of the first.
    if (t.failed++ == 0) t.firstDifference = repeat + Differences(e.result);
  }
  t.frames += repeat + "request " + zterm::StrToHex(e.exchange.requestFrame) + "\n" + repeat +
              "answer  " + zterm::StrToHex(e.exchange.answerFrame) + "\n";
}

std::string RunReport::ExchangeText(const RunExchange& e) const {
  const zterm::TSequenceStep& step = *e.result.definition;
  std::string out =
      std::string(e.result.Passed() ? "PASS" : "FAIL") + "  step " + StepName(step, e.result.step);
  if (step.repeat > 1) {
    out += " (" + std::to_string(e.result.repeat) + " of " + std::to_string(step.repeat) + ")";
  }
  out += ", line " + std::to_string(step.line) + "\n";
  // The qualifier is needed: inside the class the plain name finds this member, not the free
  // function.
  std::string exchange = zorvan::ExchangeText(e.exchange, language_);
  // Indented under the verdict, so that the steps stand out.
  for (std::size_t at = 0; at < exchange.size(); at = exchange.find('\n', at) + 1) {
    // "a\nb\n" becomes "  a\n  b\n". The loop ends when the position after the last newline equals
    // the size, so the text has to end in a newline; a failed find would wrap the position to 0.
    exchange.insert(at, "  ");
  }
  out += exchange;
  for (const zterm::TDifference& d : e.result.differences) {
    out += "  differs   " + zterm::DifferenceText(d, language_) + "\n";
  }
  return out;
}

nlohmann::json RunReport::ExchangeJson(const RunExchange& e) const {
  nlohmann::json j = zorvan::ExchangeJson(e.exchange, language_);
  const zterm::TSequenceStep& step = *e.result.definition;
  j["type"] = "step";
  j["step"] = e.result.step + 1;
  j["step_name"] = step.name;
  j["line"] = step.line;
  j["repeat"] = e.result.repeat;
  j["repeats"] = step.repeat;
  j["verdict"] = e.result.Passed() ? "pass" : "fail";
  // Set before the loop, so that a passed exchange carries empty arrays rather than no keys.
  j["differences"] = nlohmann::json::array();
  j["field_differences"] = nlohmann::json::array();
  for (const zterm::TDifference& d : e.result.differences) {
    j["differences"].push_back(zterm::DifferenceText(d, language_));
    // Other kinds of difference appear only as text in "differences".
    if (d.kind != zterm::TDifference::Kind::Field) continue;
    // A missing field has null as "got", which keeps it apart from a field that came with an empty
    // value.
    j["field_differences"].push_back(
        {{"field", d.field},
         {"expected", d.expected},
         {"got", d.missing ? nlohmann::json(nullptr) : nlohmann::json(d.got)}});
  }
  return j;
}

std::string RunReport::SummaryText(const zterm::TRunSummary& s,
                                   const std::string& connection) const {
  std::string out = sequence_.file + " with " + connection + ": " + std::to_string(s.planned) +
                    " exchange(s), " + std::to_string(s.passed) + " passed, " +
                    std::to_string(s.failed) + " failed, " + std::to_string(s.notRun) +
                    " not run, in " + Duration(s.seconds * 1000) + "\n";
  // Tests whether a step is present, not its value: index 0 is the first step and prints as 1.
  if (s.stoppedAtStep) {
    out += "stopped at step " + StepName(sequence_.steps[*s.stoppedAtStep], *s.stoppedAtStep) +
           (s.connectionFailure ? ": the line or connection could not be used (result " +
                                      zterm::StrToHex({*s.connectionFailure}) + ")\n"
                                : ", whose answer differed (on_difference = \"stop\")\n");
  }
  if (s.interrupted) out += "stopped by Ctrl+C\n";
  return out;
}

nlohmann::json RunReport::SummaryJson(const zterm::TRunSummary& s, const std::string& connection,
                                      int exitStatus) const {
  nlohmann::json j;
  j["type"] = "summary";
  j["file"] = sequence_.file;
  j["connection"] = connection;
  j["steps"] = sequence_.steps.size();
  j["exchanges"] = s.planned;
  j["passed"] = s.passed;
  j["failed"] = s.failed;
  j["not_run"] = s.notRun;
  // Counted from 1, to match "step" in ExchangeJson; null when the run was not stopped at a step.
  j["stopped_at_step"] = s.stoppedAtStep ? nlohmann::json(*s.stoppedAtStep + 1) : nullptr;
  j["connection_failure"] =
      s.connectionFailure ? nlohmann::json(zterm::StrToHex({*s.connectionFailure})) : nullptr;
  j["interrupted"] = s.interrupted;
  j["seconds"] = s.seconds;
  j["exit_status"] = exitStatus;
  return j;
}

// The cases are built first, because the opening tags carry totals known only after the loop.
std::string RunReport::JUnitXml(const zterm::TRunSummary& s, const std::string& timestamp) const {
  std::size_t failures = 0, errors = 0, skipped = 0;
  double ms = 0;
  std::string cases;
  for (std::size_t i = 0; i < sequence_.steps.size(); ++i) {
    const zterm::TSequenceStep& step = sequence_.steps[i];
    const StepTally& t = tallies_[i];
    ms += t.ms;
    cases += "    <testcase name=\"" + Xml(StepName(step, i)) + "\" classname=\"" +
             Xml(sequence_.file) + "\" time=\"" + Seconds(t.ms) + "\">\n";
    // The order of the branches puts a step under one heading at most. If one repeat differed and
    // the next lost the connection, the step counts as an error, not as a failure.
    if (!t.connectionError.empty()) {
      ++errors;
      cases += "      <error message=\"" + Xml(t.connectionError) + "\" type=\"connection\">" +
               Xml("the line or connection could not be used: " + t.connectionError) + "</error>\n";
    } else if (t.failed > 0) {
      ++failures;
      const std::string message = t.firstDifference;
      cases += "      <failure message=\"" + Xml(message) + "\" type=\"difference\">" +
               Xml(std::to_string(t.failed) + " of " + std::to_string(t.run) +
                   " exchange(s) differed; the first: " + message) +
               "</failure>\n";
    } else if (t.run < step.repeat) {
      // Reached only without differences or connection errors: a step cut short after 2 good
      // exchanges of 5 is skipped, with "run 2 of 5 times".
      ++skipped;
      const std::string why = t.run == 0 ? "not run"
                                         : "run " + std::to_string(t.run) + " of " +
                                               std::to_string(step.repeat) + " times";
      cases += "      <skipped message=\"" +
               Xml(why + (s.interrupted ? ": stopped by Ctrl+C" : "")) + "\"/>\n";
    }
    // Outside the branches, so passed steps show their frames too.
    if (!t.frames.empty()) cases += "      <system-out>" + Xml(t.frames) + "</system-out>\n";
    cases += "    </testcase>\n";
  }
  // Both the outer and the inner element take these counts, as there is one suite. The time is the
  // sum of the exchanges' own times, not the run's s.seconds.
  const std::string counts = " tests=\"" + std::to_string(sequence_.steps.size()) +
                             "\" failures=\"" + std::to_string(failures) + "\" errors=\"" +
                             std::to_string(errors) + "\" skipped=\"" + std::to_string(skipped) +
                             "\" time=\"" + Seconds(ms) + "\"";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"zorvan run\"" + counts +
         ">\n  <testsuite name=\"" + Xml(sequence_.file) + "\"" + counts + " timestamp=\"" +
         timestamp + "\">\n" + cases + "  </testsuite>\n</testsuites>\n";
}

// The counts are fixed because the document holds exactly one case. The timestamp goes in
// unescaped, as in JUnitXml, so it must hold no XML special characters.
std::string RefusedJUnitXml(const std::string& file, const std::string& message,
                            const std::string& timestamp) {
  const std::string counts =
      " tests=\"1\" failures=\"0\" errors=\"1\" skipped=\"0\" time=\"0.000\"";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"zorvan run\"" + counts +
         ">\n  <testsuite name=\"" + Xml(file) + "\"" + counts + " timestamp=\"" + timestamp +
         "\">\n    <testcase name=\"the sequence file\" classname=\"" + Xml(file) +
         "\" time=\"0.000\">\n      <error message=\"" + Xml(message) +
         "\" type=\"refused\">nothing was sent</error>\n    </testcase>\n  </testsuite>\n"
         "</testsuites>\n";
}

}  // namespace zorvan
