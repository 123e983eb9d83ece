#pragma once

#include <chrono>
#include <string>

#include "result_texts.h"

namespace CLI {
class App;
}

namespace zorvan {

// What every subcommand shares: the output form and the language of the
// result texts.
struct Common {
  bool json = false;
  std::string lang;  // "ru", "en" or empty: from the locale
  int status = 0;    // the exit status the subcommand ends with

  zterm::TextLanguage Language() const;
};

void AddIoCommand(CLI::App& app, Common& common);
void AddScanCommand(CLI::App& app, Common& common);
void AddRepeatCommand(CLI::App& app, Common& common);
void AddRunCommand(CLI::App& app, Common& common);
void AddCatalogueCommand(CLI::App& app, Common& common);
void AddSettingsCommand(CLI::App& app, Common& common);
void AddMonitorCommand(CLI::App& app, Common& common);
void AddDecodeCommand(CLI::App& app, Common& common);

// Ends the run with status 3 when the machine's stored settings cannot be
// read: an exchange with defaults in their place would reach another port,
// at another speed, than the user chose. The user's store holds only the
// log settings, which only a log needs (withLog).
void RequireReadableStore(bool withLog);

// "10s", "500ms", "5m", "1h" (a bare number is seconds) for option; zero
// too when zero is true. Throws Failure (usage) for anything else.
std::chrono::steady_clock::duration ParseDuration(const std::string& text,
                                                  const std::string& option, bool zero);

// A line on standard error that is rewritten in place, only when standard
// error is a terminal.
class LiveLine {
 public:
  LiveLine();
  ~LiveLine();
  void Show(const std::string& text);

 private:
  bool shown_ = false;
  bool terminal_;
};

}  // namespace zorvan
