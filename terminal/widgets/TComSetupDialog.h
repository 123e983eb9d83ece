#pragma once

#include <map>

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
  void MapChosenPorts();
  int SelectedPort() const;

  // Made before FCfg reads the fields' values, so that a change between the
  // two counts as made by someone else.
  TSettingsEdit FEdit;
  TComCfg FCfg;
  // COM numbers the user chose to link ("Связать") and the devices they are
  // to lead to; the links are made on Ok, so Cancel leaves the map as it was.
  std::map<int, std::string> FPortLinks;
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
