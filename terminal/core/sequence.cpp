#include "sequence.h"

#include <algorithm>

#include "locale_dates.h"

namespace zterm {
namespace {

std::string Hex(std::uint8_t b) { return StrToHex({b}); }

Bytes SerialBytes(std::uint32_t serial) {
  return {static_cast<std::uint8_t>(serial), static_cast<std::uint8_t>(serial >> 8),
          static_cast<std::uint8_t>(serial >> 16), static_cast<std::uint8_t>(serial >> 24)};
}

std::size_t VariableSize(TVariable variable) { return variable == TVariable::Serial ? 4 : 6; }

// A status answer's code is the reader's status byte: everything but
// success and the library's own codes.
bool IsStatusAnswer(std::uint8_t code) { return code != 0 && code != 240 && code < 247; }

}  // namespace

Bytes THexTemplate::Fill(const TVariableValues& values) const {
  Bytes out;
  for (const Piece& piece : pieces_) {
    const Bytes& bytes = !piece.variable                     ? piece.bytes
                         : *piece.variable == TVariable::Now ? values.now
                                                             : SerialBytes(values.serial);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

std::optional<std::uint8_t> THexTemplate::TakeFirstByte() {
  if (pieces_.empty() || pieces_.front().variable || pieces_.front().bytes.empty()) {
    return std::nullopt;
  }
  Bytes& bytes = pieces_.front().bytes;
  const std::uint8_t first = bytes.front();
  bytes.erase(bytes.begin());
  if (bytes.empty()) pieces_.erase(pieces_.begin());
  return first;
}

THexTemplate THexTemplate::WithPrefix(Bytes prefix) const {
  std::vector<Piece> pieces{{std::move(prefix), std::nullopt}};
  pieces.insert(pieces.end(), pieces_.begin(), pieces_.end());
  return THexTemplate(std::move(pieces));
}

std::size_t THexTemplate::Size() const {
  std::size_t size = 0;
  for (const Piece& piece : pieces_) {
    size += piece.variable ? VariableSize(*piece.variable) : piece.bytes.size();
  }
  return size;
}

bool THexTemplate::Uses(TVariable variable) const {
  return std::any_of(pieces_.begin(), pieces_.end(),
                     [&](const Piece& piece) { return piece.variable == variable; });
}

bool TResultExpectation::Accepts(std::uint8_t result) const {
  switch (kind) {
    case Kind::Any:
      return true;
    case Kind::AnyStatus:
      return IsStatusAnswer(result);
    case Kind::Code:
      break;
  }
  return result == code;
}

std::string TResultExpectation::Text() const {
  switch (kind) {
    case Kind::Any:
      return "any";
    case Kind::AnyStatus:
      return "any status";
    case Kind::Code:
      break;
  }
  return Hex(code);
}

std::string DifferenceText(const TDifference& d, TextLanguage language) {
  const bool ru = language == TextLanguage::Russian;
  switch (d.kind) {
    case TDifference::Kind::Result:
      return (ru ? "результат: ожидался " : "result: expected ") +
             (ru && d.expected == "any status" ? std::string("любой статус") : d.expected) +
             (ru ? ", получен " : ", got ") + d.got;
    case TDifference::Kind::DataLength:
      return ru ? "данные ответа: ожидалось байт " + d.expected + ", получено " + d.got
                : "answer data: expected " + d.expected + " byte(s), got " + d.got;
    case TDifference::Kind::DataByte:
      return (ru ? "байт данных " : "answer data byte ") + std::to_string(d.at + 1) +
             (ru ? ": ожидался " : ": expected ") + d.expected + (ru ? ", получен " : ", got ") +
             d.got;
    case TDifference::Kind::Time:
      return ru ? "время: " + d.got + " мс, больше предела " + d.expected + " мс"
                : "time: " + d.got + " ms, longer than the limit of " + d.expected + " ms";
    case TDifference::Kind::Field:
      if (d.missing) {
        return ru ? "поле " + d.field + ": ожидалось " + d.expected +
                        ", а в ответе его нет (байт данных: " + d.got + ")"
                  : "field " + d.field + ": expected " + d.expected +
                        ", but the answer has no such field (" + d.got + " data byte(s))";
      }
      return (ru ? "поле " : "field ") + d.field + (ru ? ": ожидалось " : ": expected ") +
             d.expected + (ru ? ", получено " : ", got ") + d.got;
  }
  return {};
}

std::vector<TDifference> TDataCheck::Check(const Bytes& answer,
                                           const TVariableValues& values) const {
  const Bytes expected = data_.Fill(values);
  if (answer.size() != expected.size()) {
    return {{TDifference::Kind::DataLength,
             std::to_string(expected.size()),
             std::to_string(answer.size()),
             0,
             {}}};
  }
  std::vector<TDifference> differences;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::uint8_t mask = mask_ ? (*mask_)[i] : 0xFF;
    if ((answer[i] & mask) == (expected[i] & mask)) continue;
    const std::string wanted = Hex(static_cast<std::uint8_t>(expected[i] & mask)) +
                               (mask == 0xFF ? "" : " (mask " + Hex(mask) + ")");
    differences.push_back({TDifference::Kind::DataByte, wanted, Hex(answer[i]), i, {}});
  }
  return differences;
}

bool TSequenceStep::Uses(TVariable variable) const { return data.Uses(variable); }

bool TSequenceConnection::Empty() const {
  return !com && !device && !tcp && !udp && !baud && !check && !addressByte && !timeoutMs &&
         !byteTimeoutMs && !portTimeoutMs;
}

std::uint64_t TSequence::ExchangeCount() const {
  std::uint64_t count = 0;
  for (const TSequenceStep& step : steps) count += step.repeat;
  return count;
}

bool TSequence::Uses(TVariable variable) const {
  return std::any_of(steps.begin(), steps.end(),
                     [&](const TSequenceStep& step) { return step.Uses(variable); });
}

Bytes NowBytes() {
  const ostrel::LocalTime t = ostrel::LocalClock().Now();
  return {static_cast<std::uint8_t>(t.year % 100), static_cast<std::uint8_t>(t.month),
          static_cast<std::uint8_t>(t.day),        static_cast<std::uint8_t>(t.hour),
          static_cast<std::uint8_t>(t.minute),     static_cast<std::uint8_t>(t.second)};
}

}  // namespace zterm
