#pragma once

#include <QWidget>
#include <cstdint>

#include "TFormPlacement.h"

class QLineEdit;
class QPushButton;
class QToolButton;

namespace zterm {

// The parameter helper window: asks the main window to insert the date and
// time or a serial number into its parameters, steps the serial number and
// converts it between hex and decimal. Always on top; closing hides it and
// stores the serial number in the per-user store.
class TStdParamsWindow : public QWidget {
 public:
  // target receives the insertion requests (message 0x400).
  explicit TStdParamsWindow(QWidget* target);

  std::uint32_t Serial() const { return FSerial; }
  // Where a sequence run that took its numbers from here left off.
  void SetSerial(std::uint32_t serial);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void FormCreate();
  void FormClose();
  void btnTimeClick();
  void btnSerialClick();
  void btnIncClick();
  void edHexChange();
  void edDecChange();
  void ShowSerial();

  QWidget* FTarget;
  std::uint32_t FSerial = 0;
  // What the store held when this window last read or wrote it.
  std::uint32_t FStoredSerial = 0;
  TFormPlacement FPlacement;
  QToolButton* btnTime;
  QPushButton* btnSerial;
  QLineEdit* edHex;
  QLineEdit* edDec;
  QPushButton* btnInc;
};

// "О программе": the product line and the version.
void ShowAboutBox(QWidget* owner);

}  // namespace zterm
