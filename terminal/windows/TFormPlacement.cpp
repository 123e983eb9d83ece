#include "TFormPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include "reg_helpers.h"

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
  // A place on a screen that is gone would hide the window.
  const QPoint place(left, top);
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen->availableGeometry().contains(place)) {
      window_->move(place);
      return true;
    }
  }
  return false;
}

bool TFormPlacement::Save() const {
  const std::string key = KeyOf(section_);
  const QPoint place = window_->pos();
  return WriteRegInt(RootKey::CurrentUser, key, "Left", place.x()) &&
         WriteRegInt(RootKey::CurrentUser, key, "Top", place.y());
}

}  // namespace zterm
