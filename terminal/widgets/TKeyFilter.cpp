#include "TKeyFilter.h"

#include <QKeyEvent>

namespace zterm {
namespace {

// Keys that move through the window or answer it (Enter presses the default
// button, Escape cancels a dialog, Tab moves on) are no typed characters:
// the filter lets them go on their way.
bool IsDialogKey(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool TKeyFilter::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(e);
  // A disabled box takes no keys: the widget drops them, the filter must
  // not type them in behind its back.
  if (IsDialogKey(key->key()) || !static_cast<QWidget*>(watched)->isEnabled()) return false;
  const QString text = key->text();
  const bool shortcut = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
  if (shortcut) return !shortcuts_;
  // Arrows, Home and the like carry no text. Delete does on X11 (the
  // character DEL), but is an editing key all the same, not a typed one.
  if (text.isEmpty() || key->key() == Qt::Key_Delete) return false;
  const QChar c = text.at(0).toUpper();
  if (c == QChar(8)) return false;
  if (allowed_(c)) {
    auto* box = static_cast<QLineEdit*>(watched);
    box->insert(QString(c));
    emit box->textEdited(box->text());
  }
  return true;
}

}  // namespace zterm
