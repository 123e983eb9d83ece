#include "TSetupDialog.h"

#include <QAbstractSpinBox>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "label_buddies.h"
#include "reg_helpers.h"
#include "request_texts.h"
#include "settings.h"
#include "terminal_error.h"
#include "widget_look.h"

namespace zterm {

TSetupDialog::TSetupDialog(QWidget* owner, const QString& caption) : QDialog(owner) {
  setWindowTitle(caption);
  auto* column = new QVBoxLayout(this);
  column->setSizeConstraint(QLayout::SetFixedSize);
  body_ = new QVBoxLayout;
  column->addLayout(body_);
  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = buttons->addButton("Ok", QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  ok->setObjectName("Button1");
  cancel->setObjectName("Button2");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
  // Only a button that already sits in the dialog becomes its main default,
  // the one Enter presses from every field, whichever has the focus.
  ok->setDefault(true);
}

void TSetupDialog::setVisible(bool visible) {
  // By now every dialog has built its rows.
  if (visible) BuddyFormLabels(this);
  if (visible && !testAttribute(Qt::WA_Moved)) CentreOnScreen(this);
  QDialog::setVisible(visible);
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

}  // namespace zterm
