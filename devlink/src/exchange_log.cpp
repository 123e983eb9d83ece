/*
 * Formats exchanged frames as lines of hex text and appends them to the log file. WriteEntry
 * checks that the log is on and the direction wanted, builds the date text, has FormatLogEntry lay
 * out the entry and hands it to the file in one piece. The date locale is read by Enable and kept,
 * so stamps do not query it again.
 */
#include "exchange_log.h"

#include <algorithm>

#include "date_pattern.h"
#include "hex_bytes.h"
#include "locale_dates.h"

namespace ostrel {
namespace {

// A dump row holds 8 bytes of 3 columns, the extra blank at column 24, then 7 more bytes. That
// ends at column 46, where 46 + 2 reaches 48 and the row breaks.
constexpr std::size_t kDumpRowWidth = 48;
constexpr std::size_t kDumpGapColumn = 24;
constexpr std::string_view kLineEnd = "\r\n";

bool Has(const TLogParams& p, unsigned flag) { return (p.Flags & flag) != 0; }

// The length is tested first, so std::equal cannot read past a short answer. Only a whole copy at
// the front is dropped; an answer equal to the request leaves no bytes.
ByteView WithoutEcho(ByteView bytes, ByteView request) {
  if (bytes.size() >= request.size() && std::equal(request.begin(), request.end(), bytes.begin())) {
    return bytes.subspan(request.size());
  }
  return bytes;
}

}  // namespace

std::string FormatLogEntry(const TLogParams& params, LogDirection direction, ByteView bytes,
                           ByteView savedRequest, std::string_view dateText) {
  const bool request = direction == LogDirection::Request;
  if (!request && Has(params, lfStripEcho)) bytes = WithoutEcho(bytes, savedRequest);

  std::string out;
  if (Has(params, lfDateTime)) out += dateText;
  if (Has(params, lfMarks)) out += request ? FieldText(params.ReqMark) : FieldText(params.AnswMark);

  const std::size_t indent = TextWidth(out);
  const bool dump = Has(params, lfDump);
  // Wrapping needs room for one byte beside the indent. Otherwise the break test would hold at the
  // start of each row and put a blank row before the first byte.
  const bool wrap = dump || indent + 2 < params.WrapLimit;
  const std::size_t limit = dump ? indent + kDumpRowWidth : params.WrapLimit;

  std::size_t col = indent;
  // Three characters per byte, plus line end, gap and indent for rows of 15. Narrower wrapping may
  // need more, and the string then grows.
  out.reserve(out.size() + bytes.size() * 3 + (bytes.size() / 15 + 1) * (indent + 3));
  for (std::uint8_t b : bytes) {
    if (wrap && col + 2 >= limit) {
      out += kLineEnd;
      out.append(indent, ' ');
      col = indent;
    }
    if (dump && col == indent + kDumpGapColumn) {
      out += ' ';
      ++col;
    }
    AppendHexByte(out, b);
    out += ' ';
    col += 3;
  }
  out += kLineEnd;
  return out;
}

bool ExchangeLog::Enable(const TLogParams& params) {
  // The old file is closed before the new name is checked, so a failed call leaves the log off.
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
}

std::string ExchangeLog::DateText(const TLogParams& params) const {
  const std::string_view pattern =
      Has(params, lfDefaultDateFormat) ? defaultDatePattern_ : FieldText(params.DateFormat);
  return FormatDateTime(pattern, LocalTimeNow(), dateLocale_);
}

void ExchangeLog::WriteEntry(const TLogParams& params, LogDirection direction, ByteView bytes,
                             ByteView savedRequest) {
  if (!IsOn()) return;
  if (!Has(params, direction == LogDirection::Request ? lfRequests : lfAnswers)) return;
  const std::string dateText = Has(params, lfDateTime) ? DateText(params) : std::string();
  const std::string entry = FormatLogEntry(params, direction, bytes, savedRequest, dateText);
  const ByteView data(reinterpret_cast<const std::uint8_t*>(entry.data()), entry.size());
  // A short write is signalled here because the caller gets no result.
  if (file_.Append(data) < entry.size()) SignalLogWriteFailure();
}

}  // namespace ostrel
