#pragma once

#include <QString>
#include <cstdint>

namespace zterm {

inline constexpr char kAppTitle[] = "Zorvan: терминал разработчика";

// The text the answer code field shows for a result of Z_IO.
QString ResultText(std::uint8_t code);

// "999 мсек." below a second, else "   1.000 сек." (width 8, three decimals,
// the locale's decimal separator).
QString ElapsedText(std::int32_t ms);

}  // namespace zterm
