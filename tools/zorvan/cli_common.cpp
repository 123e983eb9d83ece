#include <cstdio>
#include <cstdlib>
#include <iostream>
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

}  // namespace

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
