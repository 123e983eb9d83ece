#pragma once

#include <QComboBox>
#include <QString>
#include <QtTest>

#include "sandbox_stores.h"
#include "settings.h"

namespace testing_support {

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
