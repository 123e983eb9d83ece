#pragma once

#include <string>
#include <string_view>

#include "bytes.h"
#include "date_pattern.h"
#include "locale_dates.h"
#include "log_file.h"
#include "ostrel232.h"

namespace ostrel {

enum class LogDirection { Request, Answer };

// The text of one log entry: prefix (date text and mark), the bytes as hex
// with the wrapping and dump rules, and the closing CR LF. dateText is used
// only when the flags ask for the date; savedRequest only to strip an echo.
std::string FormatLogEntry(const TLogParams& params, LogDirection direction, ByteView bytes,
                           ByteView savedRequest, std::string_view dateText);

// The same entry appended to entry, which holds its date text already when
// the flags ask for the date (and nothing otherwise).
void AppendLogEntry(std::string& entry, const TLogParams& params, LogDirection direction,
                    ByteView bytes, ByteView savedRequest);

// A text field of TLogParams: up to its first zero byte, or all of it.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string_view(field, n);
}

// The exchange log: the open file and the writing of entries.
class ExchangeLog {
 public:
  // Closes an open log, then opens the file params names. The locale's date
  // names and formats are read afresh here, where a program that changes
  // its locale turns its log on, and kept for the entries that follow; the
  // conversion to local time is made afresh from here on too.
  bool Enable(const TLogParams& params);
  void Disable();
  bool IsOn() const { return file_.IsOpen(); }

  // Writes at most one entry; a failed write signals the user and changes
  // nothing else.
  void WriteEntry(const TLogParams& params, LogDirection direction, ByteView bytes,
                  ByteView savedRequest);

 private:
  // Reading the locale's date record takes some forty nl_langinfo strings
  // and two format conversions: more than the rest of an entry together.
  void RefreshDateLocale();
  void AppendDateText(const TLogParams& params);

  LogFile file_;
  DateLocale dateLocale_;
  std::string defaultDatePattern_;
  LocalClock clock_;
  DateTextCache dateText_;
  // The entry being written. Kept so that its room is allocated once, not
  // for every entry; it holds nothing between entries.
  std::string entry_;
};

// Tells the user at once that a log entry could not be written, without
// stopping the exchange.
void SignalLogWriteFailure();

}  // namespace ostrel
