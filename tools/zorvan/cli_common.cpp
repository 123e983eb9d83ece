#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "cli.h"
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
// the English forms. The C locale says nothing of a language.
zterm::TextLanguage Common::Language() const {
  if (lang == "en") return zterm::TextLanguage::English;
  if (lang == "ru") return zterm::TextLanguage::Russian;
  const std::string locale = LocaleName();
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0 ||
      locale.rfind("ru", 0) == 0) {
    return zterm::TextLanguage::Russian;
  }
  return zterm::TextLanguage::English;
}

void WarnAboutStore() {
  for (zterm::RootKey root : {zterm::RootKey::LocalMachine, zterm::RootKey::CurrentUser}) {
    if (const auto problem = zterm::SystemRegistry().Problem(root)) {
      std::cerr << "zorvan: warning: the stored settings cannot be read (" << *problem
                << "); defaults are used in their place\n";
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
