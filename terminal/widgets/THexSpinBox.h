#pragma once

#include "TSpinEdit.h"

namespace zterm {

// A spin field that shows and takes its value as upper-case hexadecimal.
class THexSpinBox : public TSpinEdit {
 public:
  explicit THexSpinBox(QWidget* parent = nullptr, int digits = 2) : TSpinEdit(parent, 16, digits) {}
};

}  // namespace zterm
