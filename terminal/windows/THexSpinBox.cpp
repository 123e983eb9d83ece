#include "THexSpinBox.h"

namespace zterm {

THexSpinBox::THexSpinBox(QWidget* parent, int digits) : QSpinBox(parent), digits_(digits) {
  setDisplayIntegerBase(16);
}

QString THexSpinBox::textFromValue(int value) const {
  return QString("%1").arg(value, digits_, 16, QChar('0')).toUpper();
}

int THexSpinBox::valueFromText(const QString& text) const { return text.toInt(nullptr, 16); }

QValidator::State THexSpinBox::validate(QString& text, int&) const {
  text = text.toUpper();
  if (text.isEmpty()) return QValidator::Intermediate;
  bool ok = false;
  const int value = text.toInt(&ok, 16);
  if (!ok || text.size() > 2) return QValidator::Invalid;
  return value >= minimum() && value <= maximum() ? QValidator::Acceptable
                                                  : QValidator::Intermediate;
}

}  // namespace zterm
