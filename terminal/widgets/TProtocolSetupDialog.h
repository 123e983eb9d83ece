#pragma once

#include "TSetupDialog.h"
#include "settings.h"

class QCheckBox;
class QComboBox;

namespace zterm {

// "Настройка протокола": the checksum method and the address byte.
class TProtocolSetupDialog : public TSetupDialog {
 public:
  explicit TProtocolSetupDialog(QWidget* owner);

 protected:
  void FormCloseQuery() override;

 private:
  void FormCreate();

  TSettingsEdit FEdit;
  TProtCfg FCfg;
  QComboBox* cbCheckMode;
  QCheckBox* cbDisableAddress;
};

}  // namespace zterm
