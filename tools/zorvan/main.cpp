// zorvan: the reader from the command line, on the library's C face and the
// terminal's stored settings and catalogue.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"
#include "exchange.h"
#include "exit_status.h"
#include "system.h"
#include "terminal_error.h"

namespace {

const char kLanguageHelp[] = R"(
Result texts, reasons and messages follow the locale (LC_ALL, LC_MESSAGES,
LANG): Russian under a Russian locale and under the C locales (C, C.UTF-8,
POSIX), which name no language; English under a locale of any other
language; --lang ru or --lang en chooses. A locale whose characters are not
UTF-8 cannot show the Russian texts: the English ones are used, and a
warning says so once where Russian was asked for.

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

// What the words before the subcommand ask for. They are looked at before
// CLI11 parses them, so that a mistyped subcommand is named as such and
// --version works without one.
struct TopLevel {
  bool version = false;
  bool help = false;
  std::size_t words = 0;   // how many words are the top level's own
  std::string subcommand;  // the first word that is no option, or empty
};

// The first word from `from` on that is no option of app (nor the value of
// one), or words.size().
std::size_t FirstWord(const CLI::App& app, const std::vector<std::string>& words,
                      std::size_t from) {
  for (std::size_t i = from; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") return words.size();
    if (w.empty() || w[0] != '-') return i;
    // An option that takes a value takes the next word unless given as
    // --name=value.
    const auto* option = app.get_option_no_throw(w.substr(0, w.find('=')));
    if (option && option->get_items_expected_min() > 0 && w.find('=') == std::string::npos) ++i;
  }
  return words.size();
}

std::vector<const CLI::App*> Subcommands(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App*) { return true; });
}

std::string SubcommandNames(const CLI::App& app) {
  std::string names;
  for (const CLI::App* sub : Subcommands(app)) {
    names += (names.empty() ? "" : ", ") + sub->get_name();
  }
  return names;
}

TopLevel ReadTopLevel(const CLI::App& app, const std::vector<std::string>& words) {
  TopLevel top;
  const std::size_t first = FirstWord(app, words, 0);
  for (std::size_t i = 0; i < first; ++i) {
    top.version = top.version || words[i] == "-V" || words[i] == "--version";
    top.help = top.help || words[i] == "-h" || words[i] == "--help";
  }
  top.words = first;
  if (first < words.size()) top.subcommand = words[first];
  return top;
}

// A word where a subcommand belongs, at any depth ("catalogue lst"), that
// names none is told with the names there are; a missing one too.
void CheckSubcommands(const CLI::App& app, const std::vector<std::string>& words, std::size_t from,
                      const std::string& path) {
  const std::size_t at = FirstWord(app, words, from);
  for (std::size_t i = from; i < at; ++i) {
    if (words[i] == "-h" || words[i] == "--help") return;
  }
  const std::string where = path.empty() ? "" : " of " + path;
  if (at == words.size()) {
    throw zorvan::Failure(zorvan::kExitUsage,
                          "a subcommand" + where + " is required: " + SubcommandNames(app));
  }
  const auto named =
      app.get_subcommands([&](const CLI::App* sub) { return sub->check_name(words[at]); });
  if (named.empty()) {
    throw zorvan::Failure(zorvan::kExitUsage, "unknown subcommand \"" + words[at] + "\"; the " +
                                                  "subcommands" + where + " are " +
                                                  SubcommandNames(app));
  }
  if (Subcommands(*named.front()).empty()) return;
  CheckSubcommands(*named.front(), words, at + 1, path + (path.empty() ? "" : " ") + words[at]);
}

int PrintVersion(const zorvan::Common& common) {
  if (common.json) {
    std::cout << zorvan::JsonText({{"program", "zorvan"}, {"version", ZORVAN_VERSION}}) << "\n";
  } else {
    std::cout << "zorvan " << ZORVAN_VERSION << "\n";
  }
  return zorvan::kExitOk;
}

// Every message of the tool starts with its name, CLI11's too, so that a
// script's log tells whose message it is.
std::string FailureMessage(const CLI::App*, const CLI::Error& e) {
  return std::string("zorvan: ") + e.what() + "\nzorvan: \"zorvan --help\" tells the usage\n";
}

int Run(const std::vector<std::string>& arguments) {
  CLI::App app("zorvan: exchanges with Zorvan readers from the command line", "zorvan");
  app.footer(std::string(zorvan::os::kSettingsHelp) + kLanguageHelp + zorvan::kExitStatusHelp);
  // CLI11 on Windows would read "/path" as an option "/path": a Linux file
  // name under Wine, or any argument starting with "/", is a word here.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.fallthrough();
  app.failure_message(FailureMessage);
  zorvan::Common common;
  app.add_flag("-j,--json", common.json, "print JSON (one object per exchange or per report)");
  app.add_option("--lang", common.lang, "language of the texts and messages: ru or en")
      ->check(CLI::IsMember({"ru", "en"}));
  bool version = false;  // read by ReadTopLevel; here for --help
  app.add_flag("-V,--version", version, "print the version and end");
  zorvan::AddIoCommand(app, common);
  zorvan::AddScanCommand(app, common);
  zorvan::AddRepeatCommand(app, common);
  zorvan::AddRunCommand(app, common);
  zorvan::AddCatalogueCommand(app, common);
  zorvan::AddSettingsCommand(app, common);
  zorvan::AddMonitorCommand(app, common);
  zorvan::AddDecodeCommand(app, common);
  const std::vector<std::string> given(arguments.begin() + (arguments.empty() ? 0 : 1),
                                       arguments.end());
  const TopLevel top = ReadTopLevel(app, given);
  try {
    std::vector<std::string> words(given.rbegin(), given.rend());
    if (top.version && !top.help) {
      // The top level alone, whatever follows: its own mistakes (--lang
      // without a value) are said first.
      app.require_subcommand(0);
      app.parse(std::vector<std::string>(given.rend() - static_cast<std::ptrdiff_t>(top.words),
                                         given.rend()));
      return PrintVersion(common);
    }
    CheckSubcommands(app, given, 0, "");
    // CLI11 takes the arguments last first, without the program's name.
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
  zorvan::os::UseUserLocale();
  zorvan::os::UseStandardStreams();
  return OutputChecked(Run(zorvan::os::Arguments(argc, argv)));
}
