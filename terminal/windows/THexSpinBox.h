#pragma once

#include <QSpinBox>

namespace zterm {

// A spin box that shows and takes its value as upper-case hexadecimal.
class THexSpinBox : public QSpinBox {
 public:
  // digits: the least number of digits shown, zero-padded.
  explicit THexSpinBox(QWidget* parent = nullptr, int digits = 2);

 protected:
  QString textFromValue(int value) const override;
  int valueFromText(const QString& text) const override;
  QValidator::State validate(QString& text, int& pos) const override;

 private:
  int digits_;
};

}  // namespace zterm
