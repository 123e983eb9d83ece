#pragma once

#include <string>
#include <string_view>

#include "catalogue_file.h"
#include "result_texts.h"
#include "sequence.h"
#include "terminal_error.h"

namespace zterm {

// A sequence file that cannot be run: which file, which line and what is
// wrong. The message says all three: "checks.toml:12: ...".
class TSequenceFileError : public TTerminalError {
 public:
  TSequenceFileError(const std::string& file, int line, const std::string& what);
  const std::string& File() const { return file_; }
  int Line() const { return line_; }
  const std::string& What() const { return what_; }

 private:
  std::string file_;
  int line_;
  std::string what_;
};

// A sequence file is TOML: an optional [connection] and [run], then one
// [[step]] table a step. Requests named from the catalogue are checked
// against it as the terminal checks them (functions, parameter lengths), so
// that a file with a mistake is refused whole before anything is sent.
// Throws TSequenceFileError, in language, for the first mistake.
TSequence ParseSequence(std::string_view text, const std::string& file, const Catalogue& catalogue,
                        TextLanguage language);

// A sequence file is a few kilobytes; its readers take no more than this.
inline constexpr std::size_t kLargestSequenceFile = 1 << 20;

}  // namespace zterm
