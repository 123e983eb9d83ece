#pragma once

#include <QLineEdit>
#include <QObject>
#include <functional>

namespace zterm {

// A key filter for line edits: the typed character is turned to upper case
// and goes in when allowed says so; backspace and Delete pass; every other
// character is dropped without a sound. With shortcuts, Ctrl and Alt
// combinations (paste and the like) pass untouched; without, they are
// dropped too.
class TKeyFilter : public QObject {
 public:
  TKeyFilter(QObject* parent, std::function<bool(QChar)> allowed, bool shortcuts)
      : QObject(parent), allowed_(std::move(allowed)), shortcuts_(shortcuts) {}

  void Watch(QLineEdit* box) { box->installEventFilter(this); }

  static bool HexDigitOrBlank(QChar c) {
    return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
  }
  static bool Digit(QChar c) { return c >= '0' && c <= '9'; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  std::function<bool(QChar)> allowed_;
  bool shortcuts_;
};

}  // namespace zterm
