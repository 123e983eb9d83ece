// A layout's text as a Registry Editor file may hold it, and data as a
// reader may send it: the text is read or refused with the terminal's
// error, its own text form reads back the same, the data is read never
// past its end, and fields read whole and sound are written back to the
// same bytes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "field_codec.h"
#include "field_layout.h"
#include "fuzz_check.h"
#include "terminal_error.h"

namespace {

// Bytes the decoder shows escaped (\xNN) or as hex for a bad BCD or date
// are no text the encoder takes back; nor is text past a zero byte, which
// the decoder cuts (only zeros after it come back, as a fixed field's
// padding).
bool Sound(const zterm::DecodedFields& decoded) {
  for (const zterm::FieldLine& line : zterm::FieldLines(decoded)) {
    const zterm::DecodedField& f = *line.field;
    if (!f.problem.empty() || f.text.find("\\x") != std::string::npos) return false;
    if (f.kind != zterm::FieldType::Text) continue;
    const auto zero = std::find(f.bytes.begin(), f.bytes.end(), 0);
    if (zero == f.bytes.end()) continue;
    if (f.type.find("[*]") != std::string::npos) return false;
    if (std::any_of(zero, f.bytes.end(), [](std::uint8_t b) { return b != 0; })) return false;
  }
  return true;
}

}  // namespace

// The input: the layout's text up to the first line break, the data after it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(input), size);
  const std::size_t cut = all.find('\n');
  const std::string_view text = all.substr(0, cut);
  const std::string_view rest = cut == std::string_view::npos ? "" : all.substr(cut + 1);
  const zterm::Bytes data(rest.begin(), rest.end());
  zterm::FieldLayout layout;
  try {
    layout = zterm::ParseLayout(text);
  } catch (const zterm::TTerminalError&) {
    return 0;
  }
  FuzzCheck(zterm::ParseLayout(zterm::LayoutText(layout)) == layout, "the text form reads back");
  FuzzCheck(zterm::ParseLayout(zterm::RowsText(zterm::LayoutRows(layout))) == layout,
            "the editor's rows read back");
  const zterm::DecodedFields decoded = zterm::DecodeFields(layout, data);
  for (const zterm::FieldLine& line : zterm::FieldLines(decoded)) {
    FuzzCheck(line.field->offset + line.field->bytes.size() <= data.size(), "within the data");
  }
  if (!decoded.Complete() || !Sound(decoded)) return 0;
  FuzzCheck(decoded.restOffset + decoded.rest.size() == data.size(), "the rest ends the data");
  zterm::FieldValues values;
  for (const zterm::FieldLine& line : zterm::FieldLines(decoded)) {
    values.emplace_back(line.path, line.field->text);
  }
  zterm::Bytes again;
  try {
    again = zterm::EncodeFields(layout, values);
  } catch (const zterm::TTerminalError&) {
    // A name of the layout's own that the text cannot carry back (a bit
    // named "a+b") is refused there, saying so: no finding.
    return 0;
  }
  const zterm::Bytes described(data.begin(),
                               data.begin() + static_cast<std::ptrdiff_t>(decoded.restOffset));
  FuzzCheck(again == described, "fields read whole are written back to the same bytes");
  return 0;
}
