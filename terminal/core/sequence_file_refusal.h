#pragma once

#include <initializer_list>
#include <string>
#include <toml.hpp>

#include "result_texts.h"
#include "sequence_file.h"

namespace zterm {

// Texts in both languages; the reader's language picks one.
struct Say {
  const char* ru;
  const char* en;
};

// What the readers of a sequence file's parts share: a mistake refused at
// the line of the value that holds it, in the file's language.
class TSequenceFileRefusal {
 public:
  TSequenceFileRefusal(std::string file, TextLanguage language)
      : file_(std::move(file)), ru_(language == TextLanguage::Russian) {}

  [[noreturn]] void Refuse(const toml::value& where, const std::string& what) const {
    throw TSequenceFileError(file_, static_cast<int>(where.location().line()), what);
  }
  std::string T(Say say) const { return ru_ ? say.ru : say.en; }
  static std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

  // Refuses a value that is no table, or a key of it not among keys.
  void OnlyKeys(const toml::value& table, const std::string& what,
                std::initializer_list<const char*> keys) const;
  static const toml::value* Find(const toml::value& table, const char* key);

  const std::string& File() const { return file_; }

 private:
  std::string file_;
  bool ru_;
};

}  // namespace zterm
