#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>

namespace testing_support {

// What the message boxes shown during an action said: "critical: text" for
// an error box, "message: text" for a plain one without an icon,
// "message: text" for one with the information icon. Each box is
// answered as the user would, with OK.
inline QStringList BoxesDuring(const std::function<void()>& action) {
  QStringList seen;
  QTimer closer;
  closer.setInterval(10);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      const char* kind = box->icon() == QMessageBox::Critical ? "critical"
                         : box->icon() == QMessageBox::NoIcon ? "message"
                                                              : "information";
      seen << QString("%1: %2").arg(kind, box->text());
      box->accept();
    }
  });
  closer.start();
  action();
  return seen;
}

}  // namespace testing_support
