// The log settings with any record: Z_SetLogParams takes a record of any
// Size and content, and the entries written with it follow the layout
// rules: every byte as two hex digits in order, lines broken where the
// wrapping rules say, CR LF at the end. Log problems never change a result.
//
// Input: the record's bytes (as many as TLogParams holds; its Size field
// says how many the library copies), a byte for the date text's length,
// the date text, then the bytes received in one exchange.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "date_pattern.h"
#include "exchange_log.h"
#include "fuzz_check.h"
#include "library.h"
#include "locale_dates.h"
#include "scripted_transport.h"
#include "system_text.h"

namespace {

using ostrel::Bytes;

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t end; (end = text.find("\r\n")) != std::string_view::npos;) {
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  FuzzCheck(text.empty(), "an entry ends with CR LF");
  return lines;
}

// The entry's bytes read back from its text: after the prefix on the first
// line and the indent on the others, pairs of hex digits with blanks.
Bytes BytesOf(const std::vector<std::string_view>& lines, std::size_t prefixBytes,
              std::size_t indent) {
  Bytes out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view rest =
        lines[i].substr(std::min(i == 0 ? prefixBytes : indent, lines[i].size()));
    while (!rest.empty()) {
      if (rest[0] == ' ') {
        rest.remove_prefix(1);
        continue;
      }
      FuzzCheck(rest.size() >= 3 && rest[2] == ' ', "each byte is two digits and a blank");
      out.push_back(
          static_cast<std::uint8_t>(std::stoul(std::string(rest.substr(0, 2)), nullptr, 16)));
      rest.remove_prefix(3);
    }
  }
  return out;
}

void CheckEntry(const TLogParams& p, ostrel::LogDirection direction, const Bytes& bytes,
                std::string_view dateText) {
  const std::string entry = ostrel::FormatLogEntry(p, direction, bytes, {}, dateText);
  std::string prefix;
  if (p.Flags & lfDateTime) prefix += dateText;
  if (p.Flags & lfMarks) {
    prefix += direction == ostrel::LogDirection::Request ? ostrel::FieldText(p.ReqMark)
                                                         : ostrel::FieldText(p.AnswMark);
  }
  // A mark or date text with a line break of its own leaves nothing to
  // read the layout by; the entry still ends its last line.
  if (prefix.find_first_of("\r\n") != std::string::npos) {
    FuzzCheck(entry.size() >= 2 && entry.substr(entry.size() - 2) == "\r\n",
              "an entry ends with CR LF");
    return;
  }
  const std::size_t indent = ostrel::TextWidth(prefix);
  const auto lines = Lines(entry);
  FuzzCheck(!lines.empty() && lines[0].substr(0, prefix.size()) == prefix, "the prefix leads");
  FuzzCheck(BytesOf(lines, prefix.size(), indent) == bytes, "every byte is written, in order");
  const bool dump = p.Flags & lfDump;
  const bool wrap = dump || indent + 2 < p.WrapLimit;
  const std::size_t limit = dump ? indent + 48 : p.WrapLimit;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    FuzzCheck(wrap, "lines are broken only when wrapping is on");
    const std::size_t length = ostrel::TextWidth(lines[i]);
    FuzzCheck(length + 2 >= limit && length <= limit + (dump ? 1 : 0),
              "a broken line ends between the limit less two and the limit");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TLogParams record{};
  const std::size_t recordBytes = std::min(size, sizeof record);
  std::memcpy(&record, data, recordBytes);
  data += recordBytes;
  size -= recordBytes;
  const std::size_t dateLength = size > 0 ? std::min<std::size_t>(data[0], size - 1) : 0;
  const std::string dateText(reinterpret_cast<const char*>(data) + (size > 0), dateLength);
  const std::size_t skip = size > 0 ? 1 + dateLength : 0;
  const Bytes received(data + skip, data + size);

  std::vector<Bytes> requests;
  auto serial = std::make_unique<testing_support::ScriptedTransport>(&requests);
  auto* script = serial.get();
  ostrel::Library lib(std::move(serial),
                      std::make_unique<testing_support::ScriptedTransport>(&requests), 0);
  lib.SetLogParams(&record);
  TLogParams copy{};
  copy.Size = sizeof copy;
  lib.GetLogParams(&copy);
  FuzzCheck(copy.Size == sizeof copy, "the library's copy holds the whole record");
  const std::size_t copied = std::min<std::size_t>(record.Size, sizeof record);
  FuzzCheck(
      std::memcmp(reinterpret_cast<const char*>(&copy) + 4,
                  reinterpret_cast<const char*>(&record) + 4, copied > 4 ? copied - 4 : 0) == 0,
      "what Size covers is copied as it was");

  CheckEntry(copy, ostrel::LogDirection::Request, received, dateText);
  CheckEntry(copy, ostrel::LogDirection::Answer, received, dateText);

  // The whole road with that record, the log written to a sink: the
  // result is the transport's whatever the log makes of the record.
  std::strcpy(copy.FileName, testing_support::kNullSink);
  lib.SetLogParams(&copy);
  FuzzCheck(lib.EnableLog(), "the null sink opens as a log");
  TPortParams port{sizeof port, 1, {}, 9600, 100, 100, 100};
  lib.SetPortParams(&port);
  script->Push({Z_ERR_TIMEOUT, received});
  std::uint8_t answer[Z_MAX_ANSWER_DATA];
  std::int32_t length = 0;
  FuzzCheck(lib.IO(0x01, 0x10, 0, nullptr, &length, answer) == Z_ERR_TIMEOUT,
            "the log never changes a result");
  lib.DisableLog();
  return 0;
}
