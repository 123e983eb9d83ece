// zorvan: the reader from the command line, on the library's C face and the
// terminal's stored settings and catalogue.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"
#include "exit_status.h"
#include "system.h"
#include "terminal_error.h"

namespace {

const char kLanguageHelp[] = R"(
Result texts are the terminal's, in Russian; --lang en, or a locale of
another language (LC_ALL, LC_MESSAGES, LANG), gives their English forms.

)";

// What was printed must have reached standard output (a file on a full
// disk): a report that was lost is no success.
int OutputChecked(int status) {
  std::cout.flush();
  if (std::cout) return status;
  std::cerr << "zorvan: the output could not be written to standard output (is the disk "
               "full?)\n";
  return zorvan::kExitStore;
}

int Run(const std::vector<std::string>& arguments) {
  CLI::App app("zorvan: exchanges with Zorvan readers from the command line", "zorvan");
  app.footer(std::string(zorvan::os::kSettingsHelp) + kLanguageHelp + zorvan::kExitStatusHelp);
  app.require_subcommand(1);
  app.fallthrough();
  zorvan::Common common;
  app.add_flag("--json", common.json, "print JSON (one object per exchange or per report)");
  app.add_option("--lang", common.lang, "language of the result texts: ru or en")
      ->check(CLI::IsMember({"ru", "en"}));
  zorvan::AddIoCommand(app, common);
  zorvan::AddScanCommand(app, common);
  zorvan::AddRepeatCommand(app, common);
  zorvan::AddCatalogueCommand(app, common);
  zorvan::AddSettingsCommand(app, common);
  try {
    // CLI11 takes the arguments last first, without the program's name.
    std::vector<std::string> words(arguments.rbegin(), arguments.rend());
    if (!words.empty()) words.pop_back();
    app.parse(words);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return zorvan::kExitUsage;
  } catch (const zorvan::Failure& e) {
    std::cerr << "zorvan: " << e.what() << "\n";
    return e.Status();
  } catch (const zterm::TTerminalError& e) {
    // The store's and the catalogue's own errors.
    std::cerr << "zorvan: " << e.what() << "\n";
    return zorvan::kExitStore;
  }
  return common.status;
}

}  // namespace

int main(int argc, char** argv) {
  zorvan::os::UseStandardStreams();
  return OutputChecked(Run(zorvan::os::Arguments(argc, argv)));
}
