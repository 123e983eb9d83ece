#pragma once

#include <QDialog>
#include <utility>
#include <vector>

#include "settings_edit.h"

class QBoxLayout;
class QDialogButtonBox;
class QScrollArea;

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
  QScrollArea* area_;
  QDialogButtonBox* buttons_;
};

// Fails unless every write succeeded, saying why the last failed write
// was refused.
void RequireStored(bool stored);

// The caption a value goes by in its dialog, for the user.
using TValueCaptions = std::vector<std::pair<const char*, const char*>>;

// Stores through edit the values the user changed. When another window or
// program changed one of them since the dialog opened, nothing is stored
// and the error names them, with what they are now; the dialog stays open
// and Ok once more stores the user's values over them.
void StoreChanges(TSettingsEdit& edit, const std::vector<RegValue>& values,
                  const TValueCaptions& captions);

}  // namespace zterm
