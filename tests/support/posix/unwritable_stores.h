#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// The ways a store file is found that no change can be stored in. Each
// makes the store at the path so; a readable store keeps what it held.
struct UnwritableStore {
  const char* what;
  std::function<void(const std::string& store)> make;
};

// A store its owner may read but not write.
inline UnwritableStore ReadOnlyStore() {
  return {"read-only", [](const std::string& s) {
            std::ofstream(s, std::ios::app).close();
            chmod(s.c_str(), 0444);
          }};
}

// A read-only store keeps every change out, keys made or deleted too.
inline bool ReadOnlyStoresHold() { return true; }

inline std::vector<UnwritableStore> UnwritableStores() {
  auto replace = [](const std::string& store) { std::filesystem::remove_all(store); };
  return {
      {"unparseable",
       [](const std::string& s) { std::ofstream(s, std::ios::trunc) << "garbage\r\n"; }},
      {"a stray NUL line",
       [](const std::string& s) {
         std::ofstream(s, std::ios::app | std::ios::binary).write("\r\n\0\r\n", 5);
       }},
      {"a folder",
       [=](const std::string& s) {
         replace(s);
         mkdir(s.c_str(), 0700);
       }},
      {"a FIFO",
       [=](const std::string& s) {
         replace(s);
         mkfifo(s.c_str(), 0600);
       }},
      ReadOnlyStore(),
      {"a FIFO as its lock file",
       [=](const std::string& s) {
         replace(s + ".lock");
         mkfifo((s + ".lock").c_str(), 0600);
       }},
  };
}

}  // namespace testing_support
