#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "cli.h"
#include "exit_status.h"
#include "registry.h"
#include "system.h"

namespace zorvan {
namespace {

std::string LocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "";
}

// The longest --for taken: a run of months is a typing mistake, and a
// longer one would not fit the clock's count (it ran no exchange at all).
constexpr double kLongestRunHours = 10000;

}  // namespace

std::chrono::steady_clock::duration ParseDuration(const std::string& text,
                                                  const std::string& option, bool zero) {
  std::size_t used = 0;
  double value = -1;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
  }
  const std::string unit = text.substr(std::min(used, text.size()));
  const std::map<std::string, double> seconds{
      {"", 1}, {"s", 1}, {"ms", 0.001}, {"m", 60}, {"h", 3600}};
  const auto scale = seconds.find(unit);
  // Written so that NaN fails it too.
  if (!(value > 0 || (zero && value == 0)) || scale == seconds.end()) {
    throw Failure(kExitUsage,
                  option + " wants a duration such as 30s, 500ms, 10m or 2h, not \"" + text + "\"");
  }
  if (!(value * scale->second <= kLongestRunHours * 3600)) {
    throw Failure(kExitUsage, option + " takes at most " +
                                  std::to_string(static_cast<int>(kLongestRunHours)) + "h, not \"" +
                                  text + "\"");
  }
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(value * scale->second));
}

// The terminal's texts are Russian; a locale of another language asks for
// the English forms. The C locale says nothing of a language. Russian texts
// need a locale that shows UTF-8: where it does not, the English ones are
// used, and the user who asked for Russian is told so once.
zterm::TextLanguage Common::Language() const {
  if (lang == "en") return zterm::TextLanguage::English;
  const std::string locale = LocaleName();
  const bool neutral =
      locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0;
  const bool russian = lang == "ru" || neutral || locale.rfind("ru", 0) == 0;
  if (!russian) return zterm::TextLanguage::English;
  if (os::LocaleShowsUtf8()) return zterm::TextLanguage::Russian;
  static bool told = false;
  if (!told && (lang == "ru" || !neutral)) {
    std::cerr << "zorvan: warning: the locale " << (locale.empty() ? "C" : locale)
              << " cannot show the Russian texts (its characters are not UTF-8); the English "
                 "ones are used\n";
  }
  told = true;
  return zterm::TextLanguage::English;
}

void RequireReadableStore(bool withLog) {
  using zterm::RootKey;
  for (RootKey root : {RootKey::LocalMachine, RootKey::CurrentUser}) {
    if (root == RootKey::CurrentUser && !withLog) continue;
    if (const auto problem = zterm::SystemRegistry().Problem(root)) {
      throw Failure(kExitStore, std::string("the stored ") +
                                    (root == RootKey::LocalMachine ? "settings" : "log settings") +
                                    " cannot be read (" + *problem +
                                    "); nothing was sent: mend or remove " +
                                    zterm::StoreFile(root));
    }
  }
}

LiveLine::LiveLine() : terminal_(os::StandardErrorIsTerminal()) {}

LiveLine::~LiveLine() {
  if (shown_) std::cerr << "\r\033[K" << std::flush;
}

void LiveLine::Show(const std::string& text) {
  if (!terminal_) return;
  std::cerr << "\r\033[K" << text << std::flush;
  shown_ = true;
}

}  // namespace zorvan
