#pragma once

namespace testing_support {

// "Зп " as the log's texts are written here: UTF-8, five bytes, three
// characters.
constexpr char kCyrillicMark[] = "Зп ";

// The null device, which takes every write: the kernel's sink.
constexpr char kNullSink[] = "/dev/null";

}  // namespace testing_support
