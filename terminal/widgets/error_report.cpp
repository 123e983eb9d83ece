/*
 * Turns exceptions thrown by window handlers into modal error boxes: RunGuarded calls the handler
 * and passes what it catches to ReportError, which reads the text as UTF-8.
 */
#include "error_report.h"

#include <QMessageBox>

#include "request_texts.h"

namespace zterm {

void ReportError(QWidget* parent, const std::exception& error) {
  QMessageBox::critical(parent, kAppTitle, QString::fromUtf8(error.what()));
}

void ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, kAppTitle, text, QMessageBox::Ok, parent);
  box.exec();
}

void RunGuarded(QWidget* parent, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ReportError(parent, e);
  }
}

}  // namespace zterm
