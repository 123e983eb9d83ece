#include "TFormPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "reg_helpers.h"
#include "screen_room.h"
#include "terminal_error.h"

namespace zterm {
namespace {

std::string KeyOf(const QString& section) { return "Software\\Zorvan\\" + section.toStdString(); }

constexpr std::int32_t kUnset = INT32_MIN;

}  // namespace

bool TFormPlacement::Restore() const {
  const std::string key = KeyOf(section_);
  const int left = ReadRegInt(RootKey::CurrentUser, key, "Left", kUnset);
  const int top = ReadRegInt(RootKey::CurrentUser, key, "Top", kUnset);
  if (left == kUnset || top == kUnset) return false;
  // A place on a screen that is gone would hide the window. A place near
  // the edge of a screen larger than this one (a laptop away from its
  // monitor) would leave most of the window beyond the edge, the button
  // and the answers with it: the window's frame, title bar included, is
  // moved in as far as it must be, never past the screen's top left.
  const QPoint place(left, top);
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (!screen->availableGeometry().contains(place)) continue;
    if (window_->minimumSize() != window_->maximumSize()) window_->adjustSize();
    PlaceOnScreen(window_, &place);
    return true;
  }
  return false;
}

void TFormPlacement::Save() const {
  const QPoint place = window_->pos();
  const RegOutcome stored =
      SystemRegistry().Write(RootKey::CurrentUser, KeyOf(section_),
                             {DwordValue("Left", place.x()), DwordValue("Top", place.y())});
  if (!stored.Ok()) throw TTerminalError("Положение окна не сохранено: " + stored.why);
}

}  // namespace zterm
