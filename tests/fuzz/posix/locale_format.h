#pragma once

#include <string>
#include <string_view>

#include "posix/posix_date_format.h"

// The locale's date and time formats come as POSIX strftime formats here.
inline std::string PatternFromLocaleFormat(std::string_view format,
                                           const ostrel::DateLocale& locale) {
  return ostrel::PatternFromPosixFormat(format, locale);
}
