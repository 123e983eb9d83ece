#pragma once

#include <QtGlobal>
#include <QtTest>
#include <string>

#include "key_access.h"
#include "reg_tree.h"
#include "registry.h"
#include "temp_dir.h"

namespace testing_support {

// The terminal's two stores moved into fresh keys of one test's own below
// HKEY_CURRENT_USER\Software\ZorvanTests (named to the terminal through its
// variables), beside a folder for the test's files, so that a test meets
// neither the user's settings nor another test's; it all goes with the
// sandbox. COM<n> is the device itself here: there is no port map to move.
class TerminalSandbox : public TempDir {
 public:
  static constexpr bool kStoresAreFiles = false;

  TerminalSandbox()
      : place_("HKEY_CURRENT_USER\\Software\\ZorvanTests\\" + std::to_string(ThisProcessId()) +
               "-" + std::to_string(++count_)) {
    qputenv("ZORVAN_MACHINE_STORE", QByteArray::fromStdString(Store(zterm::RootKey::LocalMachine)));
    qputenv("ZORVAN_USER_STORE", QByteArray::fromStdString(Store(zterm::RootKey::CurrentUser)));
  }
  ~TerminalSandbox() {
    DeleteKeyTree(place_);
    qunsetenv("ZORVAN_MACHINE_STORE");
    qunsetenv("ZORVAN_USER_STORE");
  }
  TerminalSandbox(const TerminalSandbox&) = delete;
  TerminalSandbox& operator=(const TerminalSandbox&) = delete;

  // Where the root's store is: its key, as regedit names it.
  std::string Store(zterm::RootKey root) const {
    return place_ + (root == zterm::RootKey::LocalMachine ? "\\Machine" : "\\User");
  }

  // How a change the registry refused names the store: by the key the
  // change was for, below the root's own name.
  std::string Refusal(zterm::RootKey root) const {
    return "нет доступа к ключу " + RootName(root) + "\\";
  }

  // The store as a person writes it by hand, imported as regedit would:
  // body is the text of a Registry Editor file after its first line.
  void WriteStore(zterm::RootKey root, const std::string& body) const {
    RemoveStore(root);
    std::string error;
    const auto tree = zterm::ParseRegFile("Windows Registry Editor Version 5.00\r\n\r\n" + body,
                                          RootName(root), &error);
    QVERIFY2(tree, error.c_str());
    Import(root, *tree, "");
  }

  // What the store holds, as a Registry Editor file: to tell that nothing
  // changed.
  std::string StoreText(zterm::RootKey root) const {
    zterm::RegKeyNode tree;
    Export(root, "", tree);
    return zterm::WriteRegFile(tree, RootName(root));
  }

  // No store at all, whatever its access was.
  void RemoveStore(zterm::RootKey root) const { DeleteKeyTree(Store(root)); }

 private:
  static std::string RootName(zterm::RootKey root) {
    return root == zterm::RootKey::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
  }

  static void Import(zterm::RootKey root, const zterm::RegKeyNode& node, const std::string& path) {
    if (!path.empty()) zterm::SystemRegistry().Write(root, path, node.Values());
    for (const auto& sub : node.Subkeys()) {
      Import(root, *sub, path.empty() ? sub->Name() : path + "\\" + sub->Name());
    }
  }

  static void Export(zterm::RootKey root, const std::string& path, zterm::RegKeyNode& node) {
    zterm::Registry& registry = zterm::SystemRegistry();
    for (zterm::RegValue& value :
         registry.Values(root, path).value_or(std::vector<zterm::RegValue>{})) {
      node.SetValue(std::move(value));
    }
    for (const std::string& name :
         registry.Subkeys(root, path).value_or(std::vector<std::string>{})) {
      Export(root, path.empty() ? name : path + "\\" + name, node.AddSubkey(name));
    }
  }

  static inline int count_ = 0;
  std::string place_;
};

}  // namespace testing_support
