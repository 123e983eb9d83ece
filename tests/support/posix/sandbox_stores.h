#pragma once

#include <QtGlobal>
#include <filesystem>
#include <fstream>
#include <string>

#include "registry.h"
#include "temp_dir.h"

namespace testing_support {

// A folder of one test's own, with the terminal's two stores, the port map
// and the port locks in it (named to the terminal and the library through
// their variables), so that a test meets neither the user's settings nor
// another test's; it all goes with the sandbox.
class TerminalSandbox : public TempDir {
 public:
  static constexpr bool kStoresAreFiles = true;

  TerminalSandbox() {
    qputenv("ZORVAN_MACHINE_STORE", QByteArray::fromStdString(File("HKLM.reg")));
    qputenv("ZORVAN_USER_STORE", QByteArray::fromStdString(File("HKCU.reg")));
    qputenv("ZORVAN_PORTS_DIR", QByteArray::fromStdString(File("ports")));
    qputenv("ZORVAN_LOCK_DIR", QByteArray::fromStdString(Path().string()));
  }

  // Where the root's store is: its file.
  std::string Store(zterm::RootKey root) const {
    return File(root == zterm::RootKey::LocalMachine ? "HKLM.reg" : "HKCU.reg");
  }

  // How a change the store refused names it.
  std::string Refusal(zterm::RootKey root) const { return "хранилище " + Store(root); }

  // The store as a person writes it by hand: body is what follows the
  // Registry Editor's first line.
  void WriteStore(zterm::RootKey root, const std::string& body) const {
    std::ofstream(Store(root), std::ios::binary) << "Windows Registry Editor Version 5.00\r\n\r\n"
                                                 << body;
  }

  // What the store holds, as it holds it: to tell that nothing changed.
  std::string StoreText(zterm::RootKey root) const { return ReadFile(Store(root)); }

  // No store at all, and no lock file beside it, whatever they were made.
  void RemoveStore(zterm::RootKey root) const {
    std::filesystem::remove_all(Store(root));
    std::filesystem::remove_all(Store(root) + ".lock");
  }
};

}  // namespace testing_support
