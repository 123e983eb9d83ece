/*
 * Writes request and answer frames to the log as rows of hex, building each entry in the reused
 * buffer entry_. WriteEntry empties it, AppendDateText puts the stamp in, AppendLogEntry adds mark
 * and bytes behind it, and the whole goes to the file in one call. That order matters, because the
 * text already in the buffer sets the indent of the rows. The clock and the stamp cache last from
 * entry to entry until RefreshDateLocale resets them.
 */
#include "exchange_log.h"

#include <algorithm>

#include "date_pattern.h"
#include "hex_bytes.h"
#include "locale_dates.h"

namespace ostrel {
namespace {

constexpr std::size_t kDumpRowWidth = 48;
constexpr std::size_t kDumpGapColumn = 24;
constexpr std::string_view kLineEnd = "\r\n";

bool Has(const TLogParams& p, unsigned flag) { return (p.Flags & flag) != 0; }

// An empty request matches any answer and removes nothing.
ByteView WithoutEcho(ByteView bytes, ByteView request) {
  if (bytes.size() >= request.size() && std::equal(request.begin(), request.end(), bytes.begin())) {
    return bytes.subspan(request.size());
  }
  return bytes;
}

}  // namespace

std::string FormatLogEntry(const TLogParams& params, LogDirection direction, ByteView bytes,
                           ByteView savedRequest, std::string_view dateText) {
  std::string out;
  if (Has(params, lfDateTime)) out += dateText;
  AppendLogEntry(out, params, direction, bytes, savedRequest);
  return out;
}

// out may hold only the entry's date text on entry, since everything in it counts towards the
// indent.
void AppendLogEntry(std::string& out, const TLogParams& params, LogDirection direction,
                    ByteView bytes, ByteView savedRequest) {
  const bool request = direction == LogDirection::Request;
  if (!request && Has(params, lfStripEcho)) bytes = WithoutEcho(bytes, savedRequest);

  if (Has(params, lfMarks)) out += request ? FieldText(params.ReqMark) : FieldText(params.AnswMark);

  // Measured in columns, not bytes, so that continuation rows line up under the first byte even
  // after a date with accented letters.
  const std::size_t indent = TextWidth(out);
  const bool dump = Has(params, lfDump);
  const bool wrap = dump || indent + 2 < params.WrapLimit;
  const std::size_t limit = dump ? indent + kDumpRowWidth : params.WrapLimit;

  std::size_t col = indent;
  out.reserve(out.size() + bytes.size() * 3 + (bytes.size() / 15 + 1) * (indent + 3));
  for (std::uint8_t b : bytes) {
    // A byte needs its two digits to end before the limit. With indent 10 and WrapLimit 20, bytes
    // go at columns 10, 13 and 16; at 19 the sum is 21 and a new row starts.
    if (wrap && col + 2 >= limit) {
      out += kLineEnd;
      out.append(indent, ' ');
      col = indent;
    }
    // Eight bytes of 3 columns end exactly here, so the blank falls between the 8th and 9th byte
    // of a row.
    if (dump && col == indent + kDumpGapColumn) {
      out += ' ';
      ++col;
    }
    AppendHexByte(out, b);
    out += ' ';
    col += 3;
  }
  out += kLineEnd;
}

bool ExchangeLog::Enable(const TLogParams& params) {
  file_.Close();
  RefreshDateLocale();
  const std::string_view name = FieldText(params.FileName);
  // The name must end inside its field; one that fills it is cut off.
  if (name.empty() || name.size() == sizeof params.FileName) return false;
  return file_.Open(std::string(name));
}

void ExchangeLog::Disable() { file_.Close(); }

void ExchangeLog::RefreshDateLocale() {
  dateLocale_ = CurrentDateLocale();
  defaultDatePattern_ = DefaultDatePattern(dateLocale_);
  // The kept stamp was made with the old names and formats and would otherwise be used again
  // within the same second. The fresh clock likewise drops its kept local time.
  dateText_.Clear();
  clock_ = LocalClock();
}

void ExchangeLog::AppendDateText(const TLogParams& params) {
  // Either choice is a view, not a copy, of the member or the caller's record.
  const std::string_view pattern =
      Has(params, lfDefaultDateFormat) ? defaultDatePattern_ : FieldText(params.DateFormat);
  dateText_.Append(entry_, pattern, clock_.Now(), dateLocale_);
}

void ExchangeLog::WriteEntry(const TLogParams& params, LogDirection direction, ByteView bytes,
                             ByteView savedRequest) {
  // Both tests come before any formatting, so an unwanted entry costs neither a clock reading nor
  // a stamp.
  if (!IsOn()) return;
  if (!Has(params, direction == LogDirection::Request ? lfRequests : lfAnswers)) return;
  entry_.clear();
  if (Has(params, lfDateTime)) AppendDateText(params);
  AppendLogEntry(entry_, params, direction, bytes, savedRequest);
  const ByteView data(reinterpret_cast<const std::uint8_t*>(entry_.data()), entry_.size());
  if (file_.Append(data) < entry_.size()) SignalLogWriteFailure();
}

}  // namespace ostrel
