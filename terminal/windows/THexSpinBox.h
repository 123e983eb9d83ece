#pragma once

#include <QSpinBox>

namespace zterm {

// A spin box that shows and takes its value as upper-case hexadecimal.
class THexSpinBox : public QSpinBox {
 public:
  explicit THexSpinBox(QWidget* parent = nullptr);

 protected:
  QString textFromValue(int value) const override;
  int valueFromText(const QString& text) const override;
  QValidator::State validate(QString& text, int& pos) const override;
};

}  // namespace zterm
