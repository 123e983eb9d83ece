#pragma once

#include <string>
#include <string_view>

#include "date_pattern.h"

namespace ostrel {

// Turns a Windows date or time picture (GetLocaleInfo's LOCALE_SSHORTDATE,
// LOCALE_STIMEFORMAT, ...) into the date pattern language. Literal text
// equal to the locale's separators becomes / and :, other literal text is
// quoted; the era (g) is dropped and t, tt become the am/pm texts.
std::string PatternFromWindowsPicture(std::string_view picture, const DateLocale& locale);

}  // namespace ostrel
