#pragma once

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "catalogue_file.h"
#include "line_monitor.h"
#include "pcapng_writer.h"
#include "result_texts.h"

namespace zorvan {

// Counts of what the monitor saw, for its last line.
struct MonitorTotals {
  std::uint64_t frames = 0, requests = 0, answers = 0, noAnswer = 0, noise = 0, cut = 0,
                irregular = 0, lostBytes = 0;
  void Add(const zmon::MonitorEvent& e);
};

// The monitor's events as the user asked for them: coloured lines on a
// terminal (plain ones elsewhere), or JSON Lines; and as a capture file.
class MonitorOutput {
 public:
  MonitorOutput(std::ostream& out, bool json, bool colour, zterm::TextLanguage language,
                zterm::Catalogue catalogue);

  void Start(const std::string& line);
  void Show(const zmon::MonitorEvent& e);
  void End(const MonitorTotals& totals, const std::string& reason);

 private:
  std::string Line(const zmon::MonitorEvent& e) const;
  std::string FrameLine(const zmon::MonitorEvent& e) const;
  std::string Paint(const std::string& text, const char* colour) const;

  std::ostream& out_;
  bool json_;
  bool colour_;
  zterm::TextLanguage language_;
  zterm::Catalogue catalogue_;
};

// The event as one JSON object of the monitor's JSON Lines.
nlohmann::json MonitorEventJson(const zmon::MonitorEvent& e, zterm::TextLanguage language,
                                const zterm::Catalogue& catalogue);

// The names of the marks set in marks: "bad_checksum", "late", ...
std::vector<std::string> MarkNames(std::uint32_t marks);

}  // namespace zorvan
