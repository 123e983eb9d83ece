#pragma once

#include <QApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

namespace zterm {

// Names a control after the catalogue of the window's controls, so that it
// can be found by that name.
template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// The window colour for a box the user fills, the button face for one that
// only shows a text.
inline void SetBoxLook(QWidget* box, bool editable) {
  QPalette look = box->palette();
  look.setColor(QPalette::Base,
                QApplication::palette().color(editable ? QPalette::Base : QPalette::Button));
  box->setPalette(look);
}

// Places a window of its final size in the centre of the screen that its
// owner is on (the primary screen without an owner).
inline void CentreOnScreen(QWidget* window) {
  window->adjustSize();
  const QWidget* owner = window->parentWidget();
  const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  if (screen) window->move(screen->availableGeometry().center() - window->rect().center());
}

}  // namespace zterm
