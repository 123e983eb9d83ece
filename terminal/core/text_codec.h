#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hex_text.h"

namespace zterm {

// Conversions between UTF-8 text and the byte encodings that stored
// settings use. Each gives nothing when the text or bytes do not fit.
std::optional<Bytes> Utf8ToCp1251(std::string_view text);
std::optional<std::string> Cp1251ToUtf8(const Bytes& bytes);
std::optional<Bytes> Utf8ToUtf16Le(std::string_view text);
std::optional<std::string> Utf16LeToUtf8(const Bytes& bytes);

bool IsValidUtf8(std::string_view text);
// Where the first byte that is not part of well-formed UTF-8 is, if any.
std::optional<std::size_t> FirstInvalidUtf8(std::string_view text);

}  // namespace zterm
