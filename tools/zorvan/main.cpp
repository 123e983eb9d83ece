// zorvan: the reader from the command line, on the library's C face and the
// terminal's stored settings and catalogue.
#include <CLI/CLI.hpp>
#include <iostream>

#include "cli.h"
#include "exit_status.h"
#include "terminal_error.h"

namespace {

const char kFooter[] = R"(
Settings: every connection value not given as an option comes from the
terminal's stored settings (HKEY_LOCAL_MACHINE\Software\Zorvan\Port and
Protocol in $ZORVAN_MACHINE_STORE, else /var/lib/zorvan/HKEY_LOCAL_MACHINE.reg),
and from the reader's defaults where nothing is stored; "zorvan settings"
shows what will be used and where each value comes from. The catalogue is
the terminal's too. COM<N> is the device the link com<N> names in the port
map ($ZORVAN_PORTS_DIR, ~/.config/zorvan/ports, /etc/zorvan/ports), else
/dev/ttyS<N-1>; --device PATH uses PATH for this run without linking it.

Result texts are the terminal's, in Russian; --lang en, or a locale of
another language (LC_ALL, LC_MESSAGES, LANG), gives their English forms.

)";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("zorvan: exchanges with Zorvan readers from the command line", "zorvan");
  app.footer(std::string(kFooter) + zorvan::kExitStatusHelp);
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
    app.parse(argc, argv);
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
