#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "command_catalogue.h"
#include "reg_helpers.h"
#include "reg_tree.h"
#include "temp_dir.h"

namespace bench_support {

// The largest catalogue there can be: 256 commands with 256 functions each
// (65,792 entries), in a machine store of its own that this process and
// its children use. The user store is a fresh file beside it.
class FullCatalogue {
 public:
  FullCatalogue() {
    zterm::RegKeyNode root;
    zterm::RegKeyNode& commands = root.Make(zterm::kCatalogueRoot);
    for (int c = 0; c < 256; ++c) {
      zterm::RegKeyNode& cmd = commands.AddSubkey(Code(c));
      Describe(cmd, "Команда " + Code(c));
      for (int f = 0; f < 256; ++f) Describe(cmd.AddSubkey(Code(f)), "Функция " + Code(f));
    }
    text_ = zterm::WriteRegFile(root, "HKEY_LOCAL_MACHINE");
    std::ofstream(dir_.File("HKEY_LOCAL_MACHINE.reg"), std::ios::binary) << text_;
    setenv("ZORVAN_MACHINE_STORE", dir_.File("HKEY_LOCAL_MACHINE.reg").c_str(), 1);
    setenv("ZORVAN_USER_STORE", dir_.File("HKEY_CURRENT_USER.reg").c_str(), 1);
  }

  const std::string& Text() const { return text_; }
  std::string StorePath() const { return dir_.File("HKEY_LOCAL_MACHINE.reg"); }
  std::string Folder() const { return dir_.Path().string(); }

 private:
  static std::string Code(int c) {
    char t[4];
    std::snprintf(t, sizeof t, "%02X", c);
    return t;
  }

  static void Describe(zterm::RegKeyNode& key, const std::string& name) {
    key.SetValue(zterm::StringValue("Name", name));
    key.SetValue(zterm::RegValue{"Desc", zterm::kRegBinary, zterm::Bytes(40, 0xE0)});
    key.SetValue(zterm::DwordValue("ParamLen", 4));
  }

  testing_support::TempDir dir_;
  std::string text_;
};

inline FullCatalogue& TheFullCatalogue() {
  static FullCatalogue catalogue;
  return catalogue;
}

}  // namespace bench_support
