#pragma once

#include <QApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include "screen_room.h"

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
// owner is on (the primary screen without an owner), its frame within the
// screen and its title bar on it.
inline void CentreOnScreen(QWidget* window) {
  if (window->minimumSize() != window->maximumSize()) window->adjustSize();
  PlaceOnScreen(window);
}

}  // namespace zterm
