#include "TProtocolSetupDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

#include "reg_helpers.h"

namespace zterm {

TProtocolSetupDialog::TProtocolSetupDialog(QWidget* owner)
    : TSetupDialog(owner, "Настройка протокола"),
      FEdit(RootKey::LocalMachine, kProtocolKey),
      FCfg(RootKey::LocalMachine, kProtocolKey) {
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
  const bool disableAddress = FCfg.GetDisableAddress();
  FEdit.Opened({DwordValue("CheckMode", mode), DwordValue("DisableAddress", disableAddress)});
  cbCheckMode->setCurrentIndex(mode >= 0 && mode < cbCheckMode->count() ? mode : -1);
  cbDisableAddress->setChecked(disableAddress);
}

void TProtocolSetupDialog::FormCloseQuery() {
  StoreChanges(FEdit,
               {DwordValue("CheckMode", cbCheckMode->currentIndex()),
                DwordValue("DisableAddress", cbDisableAddress->isChecked() ? 1 : 0)},
               {{"CheckMode", "Метод расчета контрольной суммы"},
                {"DisableAddress", "Не использовать поле \"Адрес устройства\""}});
}

}  // namespace zterm
