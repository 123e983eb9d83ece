#pragma once

namespace testing_support {

// "Зп " as the log's texts are written here: UTF-8, five bytes, three
// characters.
constexpr char kCyrillicMark[] = "Зп ";

}  // namespace testing_support
