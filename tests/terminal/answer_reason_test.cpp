// What the user is told beside an exchange that brought no answer, from
// what came in and the settings it ran with.
#include "answer_reason.h"

#include <gtest/gtest.h>

#include "ostrel232.h"

using namespace zterm;

namespace {

// Puts that many bytes of 0x11 after head. The filler is neither FD nor FE, so the length can grow
// without starting or ending a frame: Received({0xFD}, 164) is an open frame of 165 bytes.
Bytes Received(std::initializer_list<std::uint8_t> head, std::size_t more) {
  Bytes bytes(head);
  bytes.resize(bytes.size() + more, 0x11);
  return bytes;
}

struct ReasonCase {
  const char* what;
  // The exchange as it ended, in the order the rows fill it: result code, bytes received,
  // milliseconds passed, whether an echo leads the bytes, baud rate, then the answer timeout and
  // the gap timeout in milliseconds.
  TAnswerWait wait;
  TextLanguage language;
  std::string expected;  // the whole text, or empty: no reason at all
};

class NoAnswer : public testing::TestWithParam<ReasonCase> {};

TEST_P(NoAnswer, SaysWhatCameAndWhatToChange) {
  // Whole texts are compared, so rounding and decimal marks are pinned too: 1503 ms must read 1,50
  // in Russian and 1.50 in English.
  EXPECT_EQ(NoAnswerReason(GetParam().wait, GetParam().language), GetParam().expected);
}

// In the first row a byte takes ten bits, 10 / 1200 = 8.3 ms, so 1500 ms carry 180 bytes. The 165
// bytes took 1503 ms, about 110 a second, and a frame with 255 data bytes is reckoned as 262,
// hence 2.39 s. In the echo row the first six of nine bytes are dropped: 3 bytes in 1.5 s make 2 a
// second, and 262 / 2 = 131 s. Baud 0 there leaves out the sentence on line speed.
const ReasonCase kCases[] = {
    {"a frame cut by the answer timeout at 1200 baud",
     {Z_ERR_TIMEOUT, Received({0xFD}, 164), 1503, false, 1200, 1500, 100},
     TextLanguage::Russian,
     "Пришло 165 байт кадра без конца (FE) за 1,50 с: истекло «Время ожидания ответа» (1500 "
     "мс). При 1200 бит/с байт идёт 8,3 мс: за 1500 мс приходит не больше 180 байт. Кадр шёл "
     "со скоростью около 110 байт/с: кадру с 255 байтами данных нужно около 2,39 с. Увеличьте "
     "«Время ожидания ответа», например до 3000 мс."},
    {"the same in English, with a decimal point",
     {Z_ERR_TIMEOUT, Received({0xFD}, 164), 1503, false, 1200, 1500, 100},
     TextLanguage::English,
     "165 bytes of a frame without its end (FE) came in 1.50 s: the answer timeout (1500 ms) ran "
     "out. At 1200 baud a byte takes 8.3 ms: 1500 ms carry at most 180 bytes. The frame came at "
     "about 110 bytes/s: a frame with 255 data bytes needs about 2.39 s. Raise the answer "
     "timeout, for example to 3000 ms."},
    {"a frame cut by a silence: the gap timeout",
     {Z_ERR_TIMEOUT, Received({0x11, 0xFD}, 20), 400, false, 9600, 1500, 100},
     TextLanguage::Russian,
     "Пришло 21 байт кадра без конца (FE) за 0,40 с, затем линия молчала дольше, чем «Интервал "
     "получения очередного символа» (100 мс): считыватель прервал ответ или делает в нём паузы. "
     "Увеличьте «Интервал получения очередного символа»."},
    {"an echo before the cut frame is not counted",
     {Z_ERR_TIMEOUT, Bytes{0xFD, 0x01, 0x05, 0x10, 0x16, 0xFE, 0xFD, 0x00, 0x05}, 1500, true, 0,
      1500, 100},
     TextLanguage::Russian,
     "Пришло 3 байт кадра без конца (FE) за 1,50 с: истекло «Время ожидания ответа» (1500 мс). "
     "Кадр шёл со скоростью около 2 байт/с: кадру с 255 байтами данных нужно около 131,00 с. "
     "Увеличьте «Время ожидания ответа», например до 131500 мс."},
    {"nothing at all",
     {Z_ERR_TIMEOUT, {}, 1501, false, 2400, 1500, 100},
     TextLanguage::Russian,
     "За 1,50 с не пришло ни одного байта: истекло «Время ожидания ответа» (1500 мс). Проверьте "
     "адрес считывателя, скорость, кабель и питание."},
    {"bytes without a frame start",
     {Z_ERR_TIMEOUT, Received({0x41}, 9), 1500, false, 2400, 1500, 100},
     TextLanguage::Russian,
     "Пришло 10 байт за 1,50 с, но ни одного начала кадра (FD): похоже на помеху или на другую "
     "скорость линии (2400 бит/с)."},
    {"a frame too short to read",
     {Z_ERR_FRAME, Bytes{0xFD, 0x00, 0xFE}, 20, false, 9600, 1500, 100},
     TextLanguage::Russian,
     "Пришло 3 байт: кадр короче 5 байт или с чужим кодом команды. Проверьте метод контрольной "
     "суммы и поле адреса в «Настройки протокола...»."},
    {"an answer taken says nothing",
     {0x00, Bytes{0xFD, 0xFE}, 20, false, 9600, 1500, 100},
     TextLanguage::Russian,
     ""},
    {"a status answer says nothing",
     {0x03, {}, 20, false, 9600, 1500, 100},
     TextLanguage::Russian,
     ""},
};

// The index makes the test name because GoogleTest takes no spaces or punctuation there; a row put
// in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(Cases, NoAnswer, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReasonCase>& param) {
                           return "case" + std::to_string(param.index);
                         });

}  // namespace
