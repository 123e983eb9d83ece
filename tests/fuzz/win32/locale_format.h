#pragma once

#include <string>
#include <string_view>

#include "win32/windows_date_format.h"

// The locale's date and time formats come as Windows pictures here.
inline std::string PatternFromLocaleFormat(std::string_view format,
                                           const ostrel::DateLocale& locale) {
  return ostrel::PatternFromWindowsPicture(format, locale);
}
