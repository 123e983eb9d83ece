#include "TKeyFilter.h"

#include <QKeyEvent>

namespace zterm {

bool TKeyFilter::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(e);
  const QString text = key->text();
  const bool shortcut = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
  if (shortcut) return !shortcuts_;
  if (text.isEmpty()) return false;  // arrows, Delete, Home and the like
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
