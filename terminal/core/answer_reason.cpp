#include "answer_reason.h"

#include <algorithm>
#include <cstdio>

#include "ostrel232.h"

namespace zterm {
namespace {

constexpr std::uint8_t kStart = 0xFD;
constexpr std::uint8_t kEnd = 0xFE;
// A frame with the most data an answer carries: FD, address, sequence,
// command, 255 data bytes, two checksum bytes, FE; stuffing aside.
constexpr int kLongestFrame = 1 + 3 + Z_MAX_ANSWER_DATA + 2 + 1;
// Eight data bits, a start and a stop bit.
constexpr int kBitsPerByte = 10;

// The texts of one language. A Russian number has a decimal comma, as
// everything beside it is Russian.
struct Words {
  bool ru;

  std::string Seconds(double ms) const {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ms / 1000);
    std::string s = text;
    if (ru) std::replace(s.begin(), s.end(), '.', ',');
    return s + (ru ? " с" : " s");
  }
  std::string Ms(std::uint32_t ms) const { return std::to_string(ms) + (ru ? " мс" : " ms"); }
  std::string Bytes(std::size_t n) const {
    return std::to_string(n) + (ru ? " байт" : n == 1 ? " byte" : " bytes");
  }
  const char* Total() const { return ru ? "«Время ожидания ответа»" : "the answer timeout"; }
  const char* Gap() const {
    return ru ? "«Интервал получения очередного символа»" : "the next-character timeout";
  }
};

// The answer timeout for a longest frame that takes ms to come, with
// room for the reader to start: rounded up to half seconds.
long TimeoutFor(double ms) { return static_cast<long>((ms + 300 + 499) / 500) * 500; }

std::string Decimal(double value, const char* format, bool ru) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  std::string s = text;
  if (ru) std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

std::string NothingCame(const TAnswerWait& w, const Words& t) {
  if (t.ru) {
    return "За " + t.Seconds(w.ms) + " не пришло ни одного байта: истекло " + t.Total() + " (" +
           t.Ms(w.totalTimeout) + "). Проверьте адрес считывателя, " +
           (w.network ? "IP адрес и порт" : "скорость, кабель") + " и питание.";
  }
  return "Nothing came in " + t.Seconds(w.ms) + ": " + t.Total() + " (" +
         std::to_string(w.totalTimeout) + " ms) ran out. Check the reader's address, " +
         (w.network ? "IP address and port" : "speed, cable") + " and power.";
}

std::string NoFrameStart(const TAnswerWait& w, const Words& t) {
  const std::string speed =
      w.network ? "" : " (" + std::to_string(w.baudRate) + (t.ru ? " бит/с)" : " baud)");
  if (t.ru) {
    return "Пришло " + t.Bytes(w.received.size()) + " за " + t.Seconds(w.ms) +
           ", но ни одного начала кадра (FD): похоже на помеху или на другую скорость линии" +
           speed + ".";
  }
  return t.Bytes(w.received.size()) + " came in " + t.Seconds(w.ms) +
         ", but no frame start (FD): noise, or the line runs at another speed" + speed + ".";
}

// What a serial line can carry in the answer timeout.
std::string LineSpeed(const TAnswerWait& w, const Words& t) {
  if (w.network || w.baudRate == 0) return "";
  const double perByte = 1000.0 * kBitsPerByte / w.baudRate;
  const auto most = static_cast<long>(w.totalTimeout / perByte);
  const std::string each = Decimal(perByte, "%.1f", t.ru);
  const std::string baud = std::to_string(w.baudRate);
  if (t.ru) {
    return " При " + baud + " бит/с байт идёт " + each + " мс: за " + t.Ms(w.totalTimeout) +
           " приходит не больше " + std::to_string(most) + " байт.";
  }
  return " At " + baud + " baud a byte takes " + each + " ms: " + std::to_string(w.totalTimeout) +
         " ms carry at most " + std::to_string(most) + " bytes.";
}

// How long a longest answer takes at the pace this one came (the line's
// speed at best), and the answer timeout that would take it.
std::string Advice(const TAnswerWait& w, const Words& t, std::size_t frameBytes) {
  double longest = static_cast<double>(w.ms) * kLongestFrame / static_cast<double>(frameBytes);
  if (!w.network && w.baudRate > 0) {
    longest = std::max(longest, 1000.0 * kLongestFrame * kBitsPerByte / w.baudRate);
  }
  const std::string rate =
      Decimal(1000.0 * static_cast<double>(frameBytes) / std::max(w.ms, 1), "%.0f", t.ru);
  const std::string suggested = std::to_string(TimeoutFor(longest));
  if (t.ru) {
    return " Кадр шёл со скоростью около " + rate +
           " байт/с: кадру с 255 байтами данных нужно "
           "около " +
           t.Seconds(longest) + ". Увеличьте " + t.Total() + ", например до " + suggested + " мс.";
  }
  return " The frame came at about " + rate + " bytes/s: a frame with 255 data bytes needs about " +
         t.Seconds(longest) + ". Raise " + t.Total() + ", for example to " + suggested + " ms.";
}

std::string FrameCut(const TAnswerWait& w, const Words& t, std::size_t frameBytes) {
  // The answer timeout counts from the end of sending: an exchange that
  // lasted it ended by it, a shorter one by the silence after a byte.
  const bool total = w.ms >= 0 && static_cast<std::uint32_t>(w.ms) >= w.totalTimeout;
  const std::string came =
      t.ru ? "Пришло " + t.Bytes(frameBytes) + " кадра без конца (FE) за " + t.Seconds(w.ms)
           : t.Bytes(frameBytes) + " of a frame without its end (FE) came in " + t.Seconds(w.ms);
  if (total) {
    const std::string timeout = " (" + t.Ms(w.totalTimeout) + ")";
    return came +
           (t.ru ? ": истекло " + std::string(t.Total()) + timeout + "."
                 : ": " + std::string(t.Total()) + timeout + " ran out.") +
           LineSpeed(w, t) + Advice(w, t, frameBytes);
  }
  if (t.ru) {
    return came + ", затем линия молчала дольше, чем " + t.Gap() + " (" + t.Ms(w.nextByteTimeout) +
           "): считыватель прервал ответ или делает в нём паузы. Увеличьте " + t.Gap() + ".";
  }
  return came + ", then the line was silent for longer than " + t.Gap() + " (" +
         std::to_string(w.nextByteTimeout) +
         " ms): the reader broke off or pauses in its answer. Raise " + t.Gap() + ".";
}

std::string TooShort(const TAnswerWait& w, const Words& t) {
  if (t.ru) {
    return "Пришло " + t.Bytes(w.received.size()) +
           ": кадр короче 5 байт или с чужим кодом команды. Проверьте метод контрольной суммы и "
           "поле адреса в «Настройки протокола...».";
  }
  return t.Bytes(w.received.size()) +
         " came in: a frame shorter than 5 bytes or with another command code. Check the "
         "checksum method and the address field of the protocol settings.";
}

}  // namespace

std::string NoAnswerReason(const TAnswerWait& w, TextLanguage language) {
  const Words t{language == TextLanguage::Russian};
  if (w.code == Z_ERR_FRAME) return TooShort(w, t);
  if (w.code != Z_ERR_TIMEOUT) return "";
  if (w.received.empty()) return NothingCame(w, t);
  const auto start = std::find(w.received.rbegin(), w.received.rend(), kStart);
  if (start == w.received.rend()) return NoFrameStart(w, t);
  const auto frame = start.base() - 1;
  if (std::find(frame, w.received.end(), kEnd) == w.received.end()) {
    return FrameCut(w, t, static_cast<std::size_t>(w.received.end() - frame));
  }
  return "";
}

}  // namespace zterm
