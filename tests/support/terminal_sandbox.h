#pragma once

#include <QComboBox>
#include <QString>
#include <QtTest>

#include "settings.h"
#include "temp_dir.h"

namespace testing_support {

// A folder of one test's own, with the terminal's two stores, the port map
// and the port locks in it (named to the terminal and the library through
// their variables), so that a test meets neither the user's settings nor
// another test's; it all goes with the sandbox.
class TerminalSandbox : public TempDir {
 public:
  TerminalSandbox() {
    qputenv("ZORVAN_MACHINE_STORE", QByteArray::fromStdString(File("HKLM.reg")));
    qputenv("ZORVAN_USER_STORE", QByteArray::fromStdString(File("HKCU.reg")));
    qputenv("ZORVAN_PORTS_DIR", QByteArray::fromStdString(File("ports")));
    qputenv("ZORVAN_LOCK_DIR", QByteArray::fromStdString(Path().string()));
  }
};

// The stored port settings the main window exchanges with: port and 9600 baud.
inline void UseStoredPort(int port) {
  const zterm::TComCfg com(zterm::RootKey::LocalMachine, zterm::kPortKey);
  com.SetComPort(port);
  com.SetBaudRate(9600);
}

// Picks the item of box that reads text; the test fails when there is none.
inline void ChooseText(QComboBox* box, const QString& text) {
  const int i = box->findText(text);
  QVERIFY2(i >= 0, qPrintable(text));
  box->setCurrentIndex(i);
}

}  // namespace testing_support
