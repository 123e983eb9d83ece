#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QScrollArea;
class QWidget;

namespace zterm {

// What the window manager adds around a window: its frame once it was
// shown, before that a title bar and borders as large as the style's.
QMargins FrameMargins(const QWidget* window);

// The room the window's screen leaves for windows (the panels' aside).
QRect ScreenRoom(const QWidget* window);

// Where a frame of this size goes that wants to be at wanted: moved in as
// far as it must be, and never past the room's top left, so that its title
// bar is on the screen even when the frame is larger than the room.
QPoint PlaceWithin(const QRect& room, const QSize& frame, QPoint wanted);

// Content laid out at its own size, in a scroll area without a frame: the
// window shows it whole wherever the screen has room, and scrolls it where
// it has not.
QScrollArea* ScrollingArea(QWidget* content);

// Fixes the window's size: the area's content and what lies around it in
// the window (a menu bar, a row of buttons), made smaller where the screen
// has not the room for its frame, the scroll bars then taking their share.
void FitToScreen(QWidget* window, QScrollArea* area, QSize around);

// Puts the window's frame in the centre of its screen's room, or, with a
// place, there, and in either case within the room.
void PlaceOnScreen(QWidget* window, const QPoint* wanted = nullptr);

// Once the window manager has framed the shown window, brings the frame
// within the room if it is not: the frame's true size is known only then.
void KeepOnScreenWhenShown(QWidget* window);

}  // namespace zterm
