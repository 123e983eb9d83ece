#pragma once

#include <QSpinBox>
#include <algorithm>

namespace zterm {

// A whole-number spin field in base 10 or 16 (upper-case digits). Any
// number of digits may be typed; a value outside the range is brought to
// the nearer bound when the field is left, Enter is pressed or the value
// is read through interpretText(), never refused keystroke by keystroke,
// so the typed FD in a 01..FC field becomes FC and not 0F.
class TSpinEdit : public QSpinBox {
 public:
  // digits: the least number of digits shown, zero-padded.
  TSpinEdit(QWidget* parent, int base, int digits);

 protected:
  QString textFromValue(int value) const override;
  int valueFromText(const QString& text) const override;
  QValidator::State validate(QString& text, int& pos) const override;
  void fixup(QString& text) const override;

 private:
  int base_;
  int digits_;
};

}  // namespace zterm
