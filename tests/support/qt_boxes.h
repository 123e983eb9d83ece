#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>

namespace testing_support {

// What the message boxes shown during an action said: "critical: text" or
// "information: text". Each box is answered as the user would, with OK.
inline QStringList BoxesDuring(const std::function<void()>& action) {
  QStringList seen;
  QTimer closer;
  closer.setInterval(10);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      const char* kind = box->icon() == QMessageBox::Critical ? "critical" : "information";
      seen << QString("%1: %2").arg(kind, box->text());
      box->accept();
    }
  });
  closer.start();
  action();
  return seen;
}

}  // namespace testing_support
