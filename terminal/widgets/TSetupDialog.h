#pragma once

#include <QDialog>

class QBoxLayout;
class QDialogButtonBox;

namespace zterm {

// The frame the settings dialogs share: fixed size, centred on the screen, "Ok" as the default
// button, "Cancel" on Escape, and a close check that runs when the dialog
// is confirmed. A check that throws keeps the dialog open and shows why.
class TSetupDialog : public QDialog {
 public:
  TSetupDialog(QWidget* owner, const QString& caption);

  void done(int result) override;
  // Shown in the centre of the screen, not over its owner.
  void setVisible(bool visible) override;

 protected:
  // Checks and stores the values; throws to keep the dialog open.
  virtual void FormCloseQuery() = 0;
  // Where the dialog's own controls go, above the buttons.
  QBoxLayout* Body() const { return body_; }

 private:
  void FocusFirstField();

  QBoxLayout* body_;
  QDialogButtonBox* buttons_;
};

// Fails unless every write succeeded, saying why the last failed write
// was refused.
void RequireStored(bool stored);

}  // namespace zterm
