#pragma once

#include "TSetupDialog.h"
#include "settings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace zterm {

// "Настройка порта": how the reader is reached, and the timeouts.
class TComSetupDialog : public TSetupDialog {
 public:
  TComSetupDialog(QWidget* owner, RootKey root, const std::string& keyPath);

 protected:
  void FormCloseQuery() override;

 private:
  void FormCreate();
  void ShowMappedDevice();
  void btnMapPortClick();

  TComCfg FCfg;
  QRadioButton* rbCOM;
  QComboBox* cbPort;
  QComboBox* cbBaud;
  QLabel* lbDevice;
  QComboBox* cbDevice = nullptr;  // only where ports are mapped
  QRadioButton* rbLAN;
  QComboBox* cbIPProto;
  QLineEdit* edIPAddr;
  QLineEdit* edIPPort;
  QLineEdit* edTimeout1;
  QLineEdit* edTimeout2;
  QLineEdit* edTimeout3;
};

}  // namespace zterm
