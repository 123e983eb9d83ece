#pragma once

#include <QString>
#include <QWidget>

namespace zterm {

// Keeps a window's position (not its size) in the per-user store under
// "Software\Zorvan\<section>": restored when the window opens, stored when
// it closes. A window without a stored position is centred by its owner.
class TFormPlacement {
 public:
  TFormPlacement(QWidget* window, QString section)
      : window_(window), section_(std::move(section)) {}

  // True when a stored position was applied.
  bool Restore() const;
  // Stores the position in one change; throws, saying why, when it was not
  // stored.
  void Save() const;

 private:
  QWidget* window_;
  QString section_;
};

}  // namespace zterm
