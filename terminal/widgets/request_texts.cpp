#include "request_texts.h"

#include <QLocale>

#include "result_texts.h"

namespace zterm {

// The texts are kept to the letter as users know them, the misspelt
// "резурсы" too. The labels of 248, 249 and 250 read one above their codes
// (F9, FA, FB) for the same reason; each text fits its code's meaning.
// 240, 247 and 251 have no text of their own and show as unknown codes.
QString ResultText(std::uint8_t code) {
  return QString::fromStdString(zterm::ResultText(code, TextLanguage::Russian));
}

QString ElapsedText(std::int32_t ms) {
  if (ms < 1000) return QString("%1 мсек.").arg(ms);
  // The decimal mark of the Russian words around it, whatever the locale:
  // "1.503 сек." under an English locale read as a mistake.
  QLocale russian(QLocale::Russian);
  russian.setNumberOptions(QLocale::OmitGroupSeparator);
  const QString number = russian.toString(ms / 1000.0, 'f', 3);
  return QString("%1 сек.").arg(number, 8);
}

}  // namespace zterm
