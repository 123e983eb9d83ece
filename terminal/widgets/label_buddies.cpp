/*
 * Pairs form labels with the fields they describe by walking each form layout row by row;
 * FirstField searches a row's item, through nested layouts and child widgets, for the first widget
 * that Tab can reach.
 */
#include "label_buddies.h"

#include <QFormLayout>
#include <QLabel>

namespace zterm {
namespace {

bool TakesFocus(const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) != 0; }

QWidget* FirstField(QLayoutItem* item) {
  if (!item) return nullptr;
  if (QWidget* w = item->widget()) {
    if (TakesFocus(w)) return w;
    for (QWidget* child : w->findChildren<QWidget*>()) {
      if (TakesFocus(child)) return child;
    }
    return nullptr;
  }
  if (QLayout* layout = item->layout()) {
    for (int i = 0; i < layout->count(); ++i) {
      if (QWidget* w = FirstField(layout->itemAt(i))) return w;
    }
  }
  return nullptr;
}

}  // namespace

void BuddyFormLabels(QWidget* window) {
  for (QFormLayout* form : window->findChildren<QFormLayout*>()) {
    for (int row = 0; row < form->rowCount(); ++row) {
      QLayoutItem* labelItem = form->itemAt(row, QFormLayout::LabelRole);
      QWidget* field = FirstField(form->itemAt(row, QFormLayout::FieldRole));
      // A label alone spans its row and names the row below. After the last row itemAt() gives
      // null, FirstField passes that on, and the label gets no buddy.
      if (!labelItem) {
        labelItem = form->itemAt(row, QFormLayout::SpanningRole);
        field = FirstField(form->itemAt(row + 1, QFormLayout::SpanningRole));
      }
      auto* label = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
      if (label && field && !label->buddy()) label->setBuddy(field);
    }
  }
}

}  // namespace zterm
