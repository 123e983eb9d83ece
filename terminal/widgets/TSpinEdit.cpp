#include "TSpinEdit.h"

namespace zterm {
namespace {

// More digits than this could overflow an int; no field needs them.
constexpr int kMaxTypedDigits = 8;

}  // namespace

TSpinEdit::TSpinEdit(QWidget* parent, int base, int digits)
    : QSpinBox(parent), base_(base), digits_(digits) {
  setDisplayIntegerBase(base);
}

QString TSpinEdit::textFromValue(int value) const {
  return QString("%1").arg(value, digits_, base_, QChar('0')).toUpper();
}

int TSpinEdit::valueFromText(const QString& text) const { return text.toInt(nullptr, base_); }

QValidator::State TSpinEdit::validate(QString& text, int&) const {
  text = text.toUpper();
  if (text.isEmpty()) return QValidator::Intermediate;
  bool ok = false;
  const int value = text.toInt(&ok, base_);
  // Signs and blanks are no digits: toInt would take them.
  const bool digitsOnly = std::all_of(text.begin(), text.end(), [](QChar c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
  });
  if (!ok || !digitsOnly || text.size() > kMaxTypedDigits) return QValidator::Invalid;
  // Out of range is not refused while typing: fixup() brings it to a bound.
  return value >= minimum() && value <= maximum() ? QValidator::Acceptable
                                                  : QValidator::Intermediate;
}

void TSpinEdit::fixup(QString& text) const {
  bool ok = false;
  const int value = text.toInt(&ok, base_);
  if (ok) text = textFromValue(std::clamp(value, minimum(), maximum()));
}

}  // namespace zterm
