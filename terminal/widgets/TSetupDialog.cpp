#include "TSetupDialog.h"

#include <QAbstractSpinBox>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "label_buddies.h"
#include "reg_helpers.h"
#include "request_texts.h"
#include "screen_room.h"
#include "settings.h"
#include "terminal_error.h"
#include "widget_look.h"

namespace zterm {

TSetupDialog::TSetupDialog(QWidget* owner, const QString& caption) : QDialog(owner) {
  setWindowTitle(caption);
  KeepOnScreenWhenShown(this);
  auto* column = new QVBoxLayout(this);
  // The fields scroll where the screen is too small for them; Ok and
  // Cancel stay in view below them.
  auto* fields = new QWidget;
  body_ = new QVBoxLayout(fields);
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSizeConstraint(QLayout::SetFixedSize);
  area_ = ScrollingArea(fields);
  column->addWidget(area_);
  buttons_ = new QDialogButtonBox;
  QPushButton* ok = buttons_->addButton("Ok", QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons_->addButton("Cancel", QDialogButtonBox::RejectRole);
  ok->setObjectName("Button1");
  cancel->setObjectName("Button2");
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons_);
  // Only a button that already sits in the dialog becomes its main default,
  // the one Enter presses from every field, whichever has the focus.
  ok->setDefault(true);
}

void TSetupDialog::setVisible(bool visible) {
  // By now every dialog has built its rows.
  if (visible) {
    BuddyFormLabels(this);
    FocusFirstField();
  }
  if (visible) {
    const QMargins m = layout()->contentsMargins();
    FitToScreen(this, area_,
                {m.left() + m.right(),
                 m.top() + m.bottom() + layout()->spacing() + buttons_->sizeHint().height()});
  }
  if (visible && !testAttribute(Qt::WA_Moved)) CentreOnScreen(this);
  QDialog::setVisible(visible);
}

// The buttons were made before the dialog's own fields and so lead its
// focus chain: left to itself the dialog would open on "Ok", and what the
// user types first (the name of a new command) would go nowhere. It opens
// in its first field instead; Tab still reaches "Ok" and "Cancel" after
// the last one.
void TSetupDialog::FocusFirstField() {
  if (focusWidget()) return;
  for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain()) {
    if (buttons_->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus)) continue;
    if (w->isEnabled() && w->isVisibleTo(this)) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void TSetupDialog::done(int result) {
  if (result == QDialog::Accepted) {
    // A value still being typed counts as the user left it: Ok pressed with
    // Enter or its shortcut does not take the focus from a spin field.
    for (QAbstractSpinBox* spin : findChildren<QAbstractSpinBox*>()) spin->interpretText();
    try {
      FormCloseQuery();
    } catch (const std::exception& e) {
      QString message = QString::fromUtf8(e.what());
      if (!message.endsWith('.')) message += '.';
      QMessageBox::critical(this, kAppTitle, message);
      return;
    }
  }
  QDialog::done(result);
}

void RequireStored(bool stored) {
  if (!stored) throw TTerminalError(NotStoredMessage(LastWriteProblem()));
}

namespace {

std::string CaptionOf(const std::string& name, const TValueCaptions& captions) {
  for (const auto& [value, caption] : captions) {
    if (SameName(value, name)) return caption;
  }
  return name;
}

std::string ValueText(const std::optional<RegValue>& v) {
  if (!v) return "удалено";
  if (v->type == kRegDword && v->data.size() == 4) return std::to_string(DwordOf(v->data));
  if (v->type == kRegSz || v->type == kRegExpandSz) {
    return "«" + std::string(v->data.begin(), v->data.end()) + "»";
  }
  return "значение другого типа";
}

}  // namespace

void StoreChanges(TSettingsEdit& edit, const std::vector<RegValue>& values,
                  const TValueCaptions& captions) {
  RegOutcome outcome = edit.Store(values);
  // Changed and changed back, or to what this user wants: nobody to tell,
  // and what the dialog was made against holds again.
  if (outcome.status == RegWrite::Changed && edit.ChangedElsewhere().empty()) {
    outcome = edit.Store(values);
  }
  if (outcome.Ok()) return;
  if (outcome.status != RegWrite::Changed) throw TTerminalError(NotStoredMessage(outcome.why));
  std::string changed;
  for (const TSettingsEdit::Changed& c : edit.ChangedElsewhere()) {
    changed += (changed.empty() ? "" : "; ") + ("«" + CaptionOf(c.name, captions) + "»") +
               " теперь " + ValueText(c.now);
  }
  throw TTerminalError(
      "Пока окно было открыто, другое окно или программа изменили эти настройки: " + changed +
      ". Ничего не записано. Нажмите Ok ещё раз, чтобы записать ваши значения, или Cancel, "
      "чтобы оставить записанные.");
}

}  // namespace zterm
