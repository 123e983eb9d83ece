// Which device COM<n> is: the link com<n> in the first port-map folder that
// has one, in the order of the variables, else /dev/ttyS<n-1>.
#include "port_map.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "saved_environment.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

constexpr int kPort = 201;  // a number no machine's /etc/zorvan/ports links

struct MapCase {
  const char* name;
  std::vector<const char*> links;  // folders below the temp folder with a link com201
  const char* portsDir;            // ZORVAN_PORTS_DIR below the temp folder, or none
  const char* xdg;                 // XDG_CONFIG_HOME below the temp folder, or none
  const char* expected;            // below the temp folder, or a path of its own
};

class SerialDevicePathTest : public testing::TestWithParam<MapCase> {
 protected:
  void SetUp() override {
    saved_ = {Saved("ZORVAN_PORTS_DIR"), Saved("XDG_CONFIG_HOME"), Saved("HOME")};
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  static std::pair<std::string, std::optional<std::string>> Saved(const char* name) {
    const char* value = std::getenv(name);
    return {name, value ? std::optional<std::string>(value) : std::nullopt};
  }

  TempDir dir;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST_P(SerialDevicePathTest, FirstFolderWithALinkLeads) {
  const MapCase& c = GetParam();
  for (const char* folder : c.links) {
    fs::create_directories(dir.File(folder));
    fs::create_symlink("/dev/null", dir.File(std::string(folder) + "/com201"));
  }
  fs::create_directories(dir.File("plain"));
  std::ofstream(dir.File("plain/com201"));  // a file, not a link: no map
  if (c.portsDir) {
    setenv("ZORVAN_PORTS_DIR", dir.File(c.portsDir).c_str(), 1);
  } else {
    unsetenv("ZORVAN_PORTS_DIR");
  }
  if (c.xdg) {
    setenv("XDG_CONFIG_HOME", dir.File(c.xdg).c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  setenv("HOME", dir.File("home").c_str(), 1);
  const std::string expected = c.expected[0] == '/' ? c.expected : dir.File(c.expected);
  EXPECT_EQ(ostrel::SerialDevicePath(kPort), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialDevicePathTest,
    testing::Values(
        MapCase{"PortsFolder", {"ports"}, "ports", nullptr, "ports/com201"},
        MapCase{"PortsFolderWithASlash", {"ports"}, "ports/", nullptr, "ports/com201"},
        MapCase{"PortsFolderBeforeTheUsers",
                {"ports", "xdg/zorvan/ports"},
                "ports",
                "xdg",
                "ports/com201"},
        MapCase{"UsersWhenThePortsFolderHasNone",
                {"xdg/zorvan/ports"},
                "ports",
                "xdg",
                "xdg/zorvan/ports/com201"},
        MapCase{"HomeWithoutXdg",
                {"home/.config/zorvan/ports"},
                nullptr,
                nullptr,
                "home/.config/zorvan/ports/com201"},
        MapCase{"XdgStandsForHome", {"home/.config/zorvan/ports"}, nullptr, "xdg", "/dev/ttyS200"},
        MapCase{"AFileIsNoLink", {}, "plain", nullptr, "/dev/ttyS200"},
        MapCase{"NoLinkAnywhere", {}, "ports", "xdg", "/dev/ttyS200"}),
    [](const testing::TestParamInfo<MapCase>& c) { return std::string(c.param.name); });

// With neither XDG_CONFIG_HOME nor HOME there is no user's folder: the map
// is read from the other folders, and a new link is refused, saying why,
// rather than made in /.config or below the working folder.
TEST(PortMapWithoutAUserFolder, LinksAreRefusedAndTheOtherFoldersStillCount) {
  const testing_support::SavedEnvironment saved({"ZORVAN_PORTS_DIR", "XDG_CONFIG_HOME", "HOME"});
  TempDir dir;
  const testing_support::InFolder inTemp(dir.Path());
  const bool rootConfigBefore = fs::exists("/.config/zorvan");
  unsetenv("ZORVAN_PORTS_DIR");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");

  EXPECT_EQ(ostrel::WritablePortMapFolder(), "");
  EXPECT_EQ(ostrel::SerialDevicePath(kPort), "/dev/ttyS200");
  const auto refused = ostrel::MapPort(kPort, "/dev/null");
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->find("XDG_CONFIG_HOME"), std::string::npos) << *refused;
  EXPECT_TRUE(fs::is_empty(dir.Path()));
  EXPECT_EQ(fs::exists("/.config/zorvan"), rootConfigBefore);

  setenv("ZORVAN_PORTS_DIR", dir.File("ports").c_str(), 1);
  EXPECT_EQ(ostrel::MapPort(kPort, "/dev/null"), std::nullopt);
  EXPECT_EQ(ostrel::SerialDevicePath(kPort), dir.File("ports/com201"));
}
