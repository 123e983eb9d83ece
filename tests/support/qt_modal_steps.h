#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

namespace testing_support {

// What the user does in one modal window: a file dialog, a message box, a
// dialog of the terminal's own.
using Step = std::function<void(QWidget*)>;

// A window the test did not expect is closed, so that the action ends.
inline void Unexpected(QWidget* modal) {
  const QString what = modal->metaObject()->className();
  modal->close();
  QFAIL(qPrintable("unexpected window " + what));
}

// Runs action; each modal window it opens is handed to the next step, in
// order. Every step must have been used when the action ends.
inline void Answering(const std::function<void()>& action, std::vector<Step> steps) {
  std::size_t next = 0;
  QPointer<QWidget> last;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == last || next == steps.size()) return;
    last = modal;
    // A window just opened may not have the keyboard yet (a slow build,
    // a loaded machine): the step types only once it has. A window left
    // open by a failure is closed, so that the test ends with the failure
    // instead of waiting in the window for ever.
    if (!QTest::qWaitForWindowActive(modal)) {
      modal->close();
      QFAIL("a window that never got the keyboard");
    }
    steps[next++](modal);
    if (QTest::currentTestFailed() && last) last->close();
  });
  poll.start();
  action();
  QCOMPARE(next, steps.size());
}

// Names the file in a file dialog as the user does: typed, then Enter;
// filter, when given, chosen first.
inline Step FileNamed(const QString& path, const QString& filter = {}) {
  return [path, filter](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog) return Unexpected(modal);
    if (!filter.isEmpty()) dialog->selectNameFilter(filter);
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(name);
    name->setText(path);
    QTest::keyClick(name, Qt::Key_Return);
  };
}

// Takes what a message box says into text, and answers it with OK.
inline Step MessageSaid(QString* text) {
  return [text](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) return Unexpected(modal);
    *text = box->text();
    box->accept();
  };
}

}  // namespace testing_support
