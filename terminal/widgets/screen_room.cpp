/*
 * Keeps windows inside the usable part of their screen. FitToScreen fixes a window's size around
 * its scrolling content, and PlaceOnScreen positions it by that size, so the size has to be
 * settled first. A TScreenKeeper corrects the position after the window is shown. The window
 * manager's frame is counted in, measured once the window is visible and estimated from the style
 * before that.
 */
#include "screen_room.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace zterm {

QMargins FrameMargins(const QWidget* window) {
  const QRect frame = window->frameGeometry();
  const QRect inner = window->geometry();
  if (window->isVisible()) {
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
  }
  // Not shown yet, so there is no real frame to measure and the style's subwindow sizes stand in.
  const QStyle* style = window->style();
  const int border = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
  const int title = style->pixelMetric(QStyle::PM_TitleBarHeight);
  return {border, title + border, border, border};
}

QRect ScreenRoom(const QWidget* window) {
  const QWidget* owner = window->parentWidget();
  const QScreen* screen = owner ? owner->screen() : window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// right() is left + width - 1, hence the + 1: in a room 1920 wide starting at 0, a frame 400 wide
// wanted at 1700 moves to 1520. The left and top bounds are applied last, so a frame larger than
// the room keeps its top left corner visible.
QPoint PlaceWithin(const QRect& room, const QSize& frame, QPoint wanted) {
  wanted.setX(std::min(wanted.x(), room.right() + 1 - frame.width()));
  wanted.setY(std::min(wanted.y(), room.bottom() + 1 - frame.height()));
  return {std::max(wanted.x(), room.left()), std::max(wanted.y(), room.top())};
}

QScrollArea* ScrollingArea(QWidget* content) {
  auto* area = new QScrollArea;
  area->setObjectName("scrollArea");
  area->setFrameShape(QFrame::NoFrame);
  area->setWidget(content);
  area->setWidgetResizable(true);
  // Tab goes from field to field, not to the area; the area follows it.
  area->setFocusPolicy(Qt::NoFocus);
  return area;
}

void FitToScreen(QWidget* window, QScrollArea* area, QSize around) {
  const QMargins frame = FrameMargins(window);
  const QSize room = ScreenRoom(window).size().shrunkBy(frame);
  const QSize content = area->widget()->sizeHint().expandedTo(area->widget()->minimumSize());
  const QSize want = content + around;
  const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  QSize size = want.boundedTo(room);
  // A bar across takes height, and a bar down width, from what is left.
  if (size.width() < want.width()) size.setHeight(std::min(want.height() + bar, room.height()));
  // Wanted 500 x 900 in a room of 1000 x 700 with a 16-pixel bar: the height is cut to 700 and the
  // width grows to 516, so the bar takes no width from the content.
  if (size.height() < want.height()) size.setWidth(std::min(want.width() + bar, room.width()));
  window->setFixedSize(size);
}

void PlaceOnScreen(QWidget* window, const QPoint* wanted) {
  const QRect room = ScreenRoom(window);
  const QSize frame = window->size().grownBy(FrameMargins(window));
  const QPoint centred(room.center().x() + 1 - frame.width() / 2,
                       room.center().y() + 1 - frame.height() / 2);
  window->move(PlaceWithin(room, frame, wanted ? *wanted : centred));
}

namespace {

// Watches one window's showing; it goes with the window.
class TScreenKeeper : public QObject {
 public:
  explicit TScreenKeeper(QWidget* window) : QObject(window), window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == window_ && e->type() == QEvent::Show) {
      // The window manager frames the window a little after it is mapped.
      for (int ms : {0, 150, 500}) QTimer::singleShot(ms, this, [this] { Keep(); });
    }
    // Only watching: the event goes on to the window.
    return false;
  }

 private:
  void Keep() {
    // The window may have been hidden again before the timer fired.
    if (!window_->isVisible()) return;
    const QRect frame = window_->frameGeometry();
    const QPoint place = PlaceWithin(ScreenRoom(window_), frame.size(), frame.topLeft());
    if (place != frame.topLeft()) window_->move(place);
  }

  QWidget* window_;
};

}  // namespace

void KeepOnScreenWhenShown(QWidget* window) {
  window->installEventFilter(new TScreenKeeper(window));
}

}  // namespace zterm
