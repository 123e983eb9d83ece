#include "TProtocolSetupDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

namespace zterm {

TProtocolSetupDialog::TProtocolSetupDialog(QWidget* owner)
    : TSetupDialog(owner, "Настройка протокола"), FCfg(RootKey::LocalMachine, kProtocolKey) {
  setObjectName("TProtocolSetupDialog");
  auto* form = new QFormLayout;
  cbCheckMode = new QComboBox;
  cbCheckMode->setObjectName("cbCheckMode");
  cbCheckMode->addItems({"(нет)", "Сумма", "CRC16", "FCS"});
  cbDisableAddress = new QCheckBox("Не использовать поле \"Адрес устройства\"");
  cbDisableAddress->setObjectName("cbDisableAddress");
  form->addRow(new QLabel("Метод расчета контрольной суммы"), cbCheckMode);
  form->addRow(cbDisableAddress);
  Body()->addLayout(form);
  FormCreate();
}

void TProtocolSetupDialog::FormCreate() {
  const int mode = FCfg.GetCheckMode();
  cbCheckMode->setCurrentIndex(mode >= 0 && mode < cbCheckMode->count() ? mode : -1);
  cbDisableAddress->setChecked(FCfg.GetDisableAddress());
}

void TProtocolSetupDialog::FormCloseQuery() {
  const bool mode = FCfg.SetCheckMode(cbCheckMode->currentIndex());
  const bool address = FCfg.SetDisableAddress(cbDisableAddress->isChecked());
  RequireStored(mode && address);
}

}  // namespace zterm
