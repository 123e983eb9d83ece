#include "request_texts.h"

#include <QLocale>

#include "hex_text.h"

namespace zterm {

// The texts are kept to the letter as users know them, the misspelt
// "резурсы" too. The labels of 248, 249 and 250 read one above their codes
// (F9, FA, FB) for the same reason; each text fits its code's meaning.
// 240, 247 and 251 have no text of their own and show as unknown codes.
QString ResultText(std::uint8_t code) {
  switch (code) {
    case 0x00:
      return "00 - Команда выполнена успешно.";
    case 0x01:
      return "01 - Получен сигнал NACK1 (ошибка контрольной суммы).";
    case 0x02:
      return "02 - Получен сигнал NACK2 (неверная команда).";
    case 0x03:
      return "03 - Получен сигнал NACK3 (неверные параметры команды).";
    case 0x04:
      return "04 - Получен сигнал NACK4 (резурсы исчерпаны).";
    case 0x05:
      return "05 - Получен сигнал NACK5 (аппаратный сбой).";
    case 0x55:
      return "55 - Получен сигнал ACK (подтверждение).";
    case 0xF8:
      return "F9 - Ошибка контрольной суммы при ответе.";
    case 0xF9:
      return "FA - Ответ невозможно правильно интерпретировать.";
    case 0xFA:
      return "FB - Номер порта не установлен.";
    case 0xFC:
      return "FC - Ошибка чтения из порта.";
    case 0xFD:
      return "FD - Ошибка записи в порт.";
    case 0xFE:
      return "FE - Не удается открыть порт.";
    case 0xFF:
      return "FF - Считыватель не обнаружен.";
    default:
      return QString("Неизвестный код ответа \"%1\".")
          .arg(QString::fromStdString(StrToHex({code})));
  }
}

QString ElapsedText(std::int32_t ms) {
  if (ms < 1000) return QString("%1 мсек.").arg(ms);
  const QString number = QLocale().toString(ms / 1000.0, 'f', 3);
  return QString("%1 сек.").arg(number, 8);
}

}  // namespace zterm
