#include "TSetupDialog.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "reg_helpers.h"
#include "request_texts.h"
#include "settings.h"
#include "terminal_error.h"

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
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
}

void TSetupDialog::done(int result) {
  if (result == QDialog::Accepted) {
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
