#include <QApplication>

#include "TMainWindow.h"
#include "request_texts.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(zterm::kAppTitle);
  zterm::TMainWindow window;
  window.show();
  return QApplication::exec();
}
