// Saves a picture of the whole X screen to the file named: the documents'
// pictures of the terminal on a small or scaled screen, window manager's
// frames included.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screen_picture FILE.png\n");
    return 2;
  }
  // The picture is of the screen as it is, not scaled again.
  qputenv("QT_SCALE_FACTOR", "1");
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "screen_picture: no picture saved\n");
    return 1;
  }
  return 0;
}
