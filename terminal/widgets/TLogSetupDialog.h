#pragma once

#include <array>

#include "TSetupDialog.h"
#include "settings.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace zterm {

// "Настройка параметров журнала обмена": file, date pattern, marks, line
// length and what is logged.
class TLogSetupDialog : public TSetupDialog {
 public:
  explicit TLogSetupDialog(QWidget* owner);

 protected:
  void FormCloseQuery() override;

 private:
  void FormCreate();
  void Browse();

  QLineEdit* edLogFile;
  QLineEdit* edDateFmt;
  QLineEdit* edReqMark;
  QLineEdit* edAnswMark;
  QSpinBox* edLineLen;
  std::array<QCheckBox*, 7> FFlagBoxes;
  TSettingsEdit FEdit{RootKey::CurrentUser, kLogKey};
};

}  // namespace zterm
