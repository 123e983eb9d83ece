#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tool_process.h"

namespace testing_support {

// The name of the schema's definition for what zorvan prints with args,
// or empty when it prints no JSON: the subcommand ("io", "catalogue-list"),
// "repeat-lines" for --json-lines, "version" for --version.
inline std::string ZorvanJsonKind(const std::vector<std::string>& args) {
  bool json = false, lines = false, version = false;
  std::string subcommand;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    json = json || a == "--json" || a == "-j";
    lines = lines || a == "--json-lines";
    if (subcommand.empty()) version = version || a == "--version" || a == "-V";
    if (a == "--lang") ++i;
    if (subcommand.empty() && !a.empty() && a[0] != '-') {
      subcommand = a;
      if (a == "catalogue" && i + 1 < args.size()) subcommand += "-" + args[i + 1];
    }
  }
  if (version) return json ? "version" : "";
  if (lines) return subcommand + "-lines";
  return json ? subcommand : "";
}

// Every JSON document zorvan printed in a test, checked against the schema
// of docs/ in one run of its validator (Debian's python3-jsonschema).
class ZorvanJsonCheck {
 public:
  // Each line of out is one document of the kind.
  void Add(const std::string& kind, const std::string& out) {
    std::size_t start = 0;
    while (start < out.size()) {
      std::size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      if (end > start) documents_ += kind + "\t" + out.substr(start, end - start) + "\n";
      start = end + 1;
    }
  }

  // What the validator found wrong, empty when every document matches.
  std::string Failures() const {
    if (documents_.empty()) return "";
    char name[] = "/tmp/zorvan-json-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return "cannot make a file for the validator";
    close(fd);
    std::ofstream(name) << documents_;
    const ProcessResult r =
        RunProcess(ZORVAN_PYTHON, {ZORVAN_JSON_VALIDATOR, ZORVAN_JSON_SCHEMA, name});
    unlink(name);
    return r.status == 0 ? "" : r.out + r.err + "(status " + std::to_string(r.status) + ")";
  }

 private:
  std::string documents_;
};

}  // namespace testing_support
