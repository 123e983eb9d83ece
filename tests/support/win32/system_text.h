#pragma once

namespace testing_support {

// "Зп " as the log's texts are written here: in Windows-1251, the ANSI code
// page of a Russian Windows, three bytes.
constexpr char kCyrillicMark[] = "\xC7\xEF ";

// The null device, which takes every write: Windows' sink.
constexpr char kNullSink[] = "NUL";

}  // namespace testing_support
