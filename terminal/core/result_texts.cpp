#include "result_texts.h"

#include <array>

#include "hex_text.h"

namespace zterm {
namespace {

struct ResultTextRow {
  std::uint8_t code;
  const char* russian;
  const char* english;
};

// The Russian labels of F8, F9 and FA are one above their codes on purpose:
// they are the texts the terminal has always shown, which its users know,
// quote in reports and search logs for. Each text fits the meaning of its
// own code (checksum, answer that cannot be read, no port); only the label
// is off. The English forms are new and have no such history, so they carry
// the true code.
constexpr std::array kRows{
    ResultTextRow{0x00, "00 - Команда выполнена успешно.", "00 - The command succeeded."},
    ResultTextRow{0x01, "01 - Получен сигнал NACK1 (ошибка контрольной суммы).",
                  "01 - NACK1 received (checksum error)."},
    ResultTextRow{0x02, "02 - Получен сигнал NACK2 (неверная команда).",
                  "02 - NACK2 received (unknown command)."},
    ResultTextRow{0x03, "03 - Получен сигнал NACK3 (неверные параметры команды).",
                  "03 - NACK3 received (wrong command parameters)."},
    ResultTextRow{0x04, "04 - Получен сигнал NACK4 (резурсы исчерпаны).",
                  "04 - NACK4 received (resources exhausted)."},
    ResultTextRow{0x05, "05 - Получен сигнал NACK5 (аппаратный сбой).",
                  "05 - NACK5 received (hardware fault)."},
    ResultTextRow{0x55, "55 - Получен сигнал ACK (подтверждение).",
                  "55 - ACK received (acknowledged)."},
    ResultTextRow{0xF8, "F9 - Ошибка контрольной суммы при ответе.",
                  "F8 - Checksum error in the answer."},
    ResultTextRow{0xF9, "FA - Ответ невозможно правильно интерпретировать.",
                  "F9 - The answer cannot be interpreted."},
    ResultTextRow{0xFA, "FB - Номер порта не установлен.",
                  "FA - No port number or address is set."},
    ResultTextRow{0xFC, "FC - Ошибка чтения из порта.", "FC - Reading from the port failed."},
    ResultTextRow{0xFD, "FD - Ошибка записи в порт.", "FD - Writing to the port failed."},
    ResultTextRow{0xFE, "FE - Не удается открыть порт.", "FE - The port cannot be opened."},
    ResultTextRow{0xFF, "FF - Считыватель не обнаружен.", "FF - No reader found."},
};

const ResultTextRow* RowOf(std::uint8_t code) {
  for (const ResultTextRow& row : kRows) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace

std::string ResultText(std::uint8_t code, TextLanguage language) {
  if (const ResultTextRow* row = RowOf(code)) {
    return language == TextLanguage::Russian ? row->russian : row->english;
  }
  const std::string hex = StrToHex({code});
  return language == TextLanguage::Russian ? "Неизвестный код ответа \"" + hex + "\"."
                                           : "Unknown result code \"" + hex + "\".";
}

bool HasResultText(std::uint8_t code) { return RowOf(code) != nullptr; }

}  // namespace zterm
