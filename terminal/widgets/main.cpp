/*
 * Starts the application: the Russian Qt texts are installed before the main window is built, and
 * failing to find them only logs a warning.
 */
#include <QApplication>

#include "TMainWindow.h"
#include "qt_texts.h"
#include "request_texts.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(zterm::kAppTitle);
  if (!zterm::InstallQtTranslations(&app)) {
    qWarning(
        "Z_Term: Qt's Russian texts are not installed (Debian: qt6-translations-l10n); "
        "the file dialog and the context menus stay English");
  }
  zterm::TMainWindow window;
  window.show();
  return QApplication::exec();
}
