/*
 * Resolves the connection options through Resolve without running an exchange, and shows each
 * resulting value beside its source. Two more rows tell the state of the registry store files, one
 * for each root. The rows go out as one JSON object or as an aligned table, and the exit status
 * travels back to the caller through the shared Common.
 */
#include <CLI/CLI.hpp>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli.h"
#include "connection.h"
#include "exchange.h"
#include "exit_status.h"
#include "registry.h"
#include "user_folder.h"

namespace zorvan {
namespace {

int Show(const ConnectionOptions& options, const Common& common) {
  const Connection c = Resolve(options);
  std::vector<Setting> rows = c.settings;
  // The table is shown all the same: it tells what the defaults would be.
  int status = kExitOk;
  for (zterm::RootKey root : {zterm::RootKey::LocalMachine, zterm::RootKey::CurrentUser}) {
    const bool machine = root == zterm::RootKey::LocalMachine;
    const auto problem = zterm::SystemRegistry().Problem(root);
    const std::string file = zterm::StoreFile(root);
    rows.push_back({machine ? "machine-store" : "user-store", file,
                    problem        ? "cannot be read: " + *problem
                    : file.empty() ? std::string("none: ") + ostrel::kNoUserConfigFolder +
                                         "; the defaults are used, and nothing can be stored"
                                   : "readable"});
    // An unreadable store does not end the loop, so both roots get their row. The message goes to
    // stderr and leaves the JSON on stdout parseable.
    if (problem) {
      std::cerr << "zorvan: the stored settings in " << zterm::StoreFile(root)
                << " cannot be read (" << *problem << "); an exchange refuses to run\n";
      status = kExitStore;
    }
  }
  if (common.json) {
    nlohmann::json j = nlohmann::json::object();
    for (const Setting& s : rows) j[s.name] = {{"value", s.value}, {"source", s.source}};
    std::cout << JsonText(j) << "\n";
    return status;
  }
  std::size_t width = 0;
  for (const Setting& s : rows) width = std::max(width, s.name.size());
  for (const Setting& s : rows) {
    // Pads to the longest name plus two: with "machine-store" (13), "com" is followed by 12
    // spaces.
    std::cout << s.name << std::string(width + 2 - s.name.size(), ' ') << s.value << "  ("
              << s.source << ")\n";
  }
  return status;
}

}  // namespace

void AddSettingsCommand(CLI::App& app, Common& common) {
  // The callback holds its own share of the options, which keeps them alive after this function
  // returns.
  auto o = std::make_shared<ConnectionOptions>();
  CLI::App* settings =
      app.add_subcommand("settings", "what an exchange will use, and where each value comes from");
  AddConnectionOptions(*settings, *o);
  settings->callback([o, &common] { common.status = Show(*o, common); });
}

}  // namespace zorvan
