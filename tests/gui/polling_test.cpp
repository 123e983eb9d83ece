// Polling and sequence runs in the main window, driven by keys and clicks,
// against the simulator on a pseudo-terminal.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "TMainWindow.h"
#include "catalogue_entries.h"
#include "qt_modal_steps.h"
#include "qt_widgets.h"
#include "serial_reader.h"
#include "terminal_sandbox.h"

using namespace zterm;
using testing_support::Answering;
using testing_support::Control;
using testing_support::Entry;
using testing_support::FileNamed;
using testing_support::MessageSaid;

namespace {

constexpr int kCom = 8;

// Types text into a spin box as the user does: all of it replaced.
void TypeInto(QWidget* dialog, const char* name, const QString& text) {
  auto* box = Control<QSpinBox>(dialog, name);
  box->setFocus();
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(box, text);
}

}  // namespace

class PollingTest : public QObject {
  Q_OBJECT

  std::unique_ptr<testing_support::TerminalSandbox> dir;
  std::unique_ptr<testing_support::SerialReader> reader;
  std::unique_ptr<TMainWindow> window;

  template <typename T>
  T* W(const char* name) {
    return Control<T>(window.get(), name);
  }

  int HistoryRows() { return W<QTableView>("tvHistory")->model()->rowCount(); }
  QString HistoryField(int row, int column) {
    return W<QTableView>("tvHistory")->model()->index(row, column).data().toString();
  }

  // The requests the reader has seen.
  int Requests() {
    reader->WaitFor("no such line", 300);
    int n = 0;
    for (const std::string& line : reader->Lines()) n += line.rfind("request ", 0) == 0;
    return n;
  }

  bool Running() { return W<QPushButton>("btnPollStop")->isEnabled(); }

  // F9, and the poll dialog filled in by keys and clicks.
  void StartPolling(const QString& interval, const char* end, const QString& value) {
    Answering([&] { QTest::keyClick(window.get(), Qt::Key_F9); }, {[&](QWidget* dialog) {
                TypeInto(dialog, "edPollInterval", interval);
                QTest::mouseClick(Control<QRadioButton>(dialog, end), Qt::LeftButton);
                if (!value.isEmpty()) {
                  TypeInto(dialog,
                           std::string(end) == "rbPollCount" ? "edPollCount" : "edPollSeconds",
                           value);
                }
                QTest::keyClick(dialog, Qt::Key_Return);
              }});
  }

 private slots:
  void init() {
    dir = std::make_unique<testing_support::TerminalSandbox>();
    std::filesystem::create_directory(dir->File("ports"));
    reader = std::make_unique<testing_support::SerialReader>(
        *dir, kCom, "10 data 12 34\n11 data 12 35\n* status ACK\n");
    zterm::TCmd version = Entry(0x10, -1, "Версия", 0);
    version.AnswerFields = "major: u8; minor: u8";
    version.Save();
    testing_support::UseStoredPort(kCom);
    window = std::make_unique<TMainWindow>();
    window->show();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    testing_support::ChooseText(W<QComboBox>("edCommand"), "10 Версия");
  }

  void cleanup() {
    window.reset();
    reader.reset();
    dir.reset();
  }

  // Every 50 ms for 3 s: the panel counts what the history holds and what
  // the reader saw, and the window took input all along.
  void pollingForAWhileCountsEveryExchange() {
    QElapsedTimer clock;
    clock.start();
    StartPolling("50", "rbPollTime", "3");
    QVERIFY(Running());
    QVERIFY(!W<QPushButton>("Button1")->isEnabled());
    // F8 meanwhile starts nothing of its own: the library is the poll's.
    QTRY_VERIFY(HistoryRows() >= 5);
    QTest::keyClick(window.get(), Qt::Key_F8);
    QTRY_VERIFY_WITH_TIMEOUT(!Running(), 10000);
    const qint64 took = clock.elapsed();
    QVERIFY2(took >= 2900 && took < 6000, qPrintable(QString::number(took)));

    const int rows = HistoryRows();
    // 60 starts in 3 s; a loaded machine may fit fewer.
    QVERIFY2(rows >= 30 && rows <= 61, qPrintable(QString::number(rows)));
    QCOMPARE(Requests(), rows);
    QCOMPARE(W<QLabel>("lbPollCount")->text(), QString::number(rows));
    QCOMPARE(W<QLabel>("lbPollChecksum")->text(), QString("0"));
    auto* results = W<QTableWidget>("tvPollResults");
    QCOMPARE(results->rowCount(), 1);
    QCOMPARE(results->item(0, 0)->text(), QString("00 - Команда выполнена успешно."));
    QCOMPARE(results->item(0, 1)->text(), QString::number(rows));
    QVERIFY(W<QLabel>("lbPollTimes")->text().startsWith("мин "));
    const double rate = W<QLabel>("lbPollRate")->text().toDouble();
    QVERIFY2(rate > 8 && rate < 21, qPrintable(W<QLabel>("lbPollRate")->text()));
    for (int row = 0; row < rows; ++row) QCOMPARE(HistoryField(row, 5), QString("12 34"));
    QVERIFY(W<QPushButton>("Button1")->isEnabled());
    if (const QByteArray folder = qgetenv("ZORVAN_SCREENSHOTS"); !folder.isEmpty()) {
      window->grab().save(QString::fromLocal8Bit(folder) + "/poll-statistics.png");
    }
  }

  void aCountedPollEndsAfterItsCount() {
    StartPolling("1", "rbPollCount", "25");
    QTRY_VERIFY_WITH_TIMEOUT(!Running(), 10000);
    QCOMPARE(HistoryRows(), 25);
    QCOMPARE(Requests(), 25);
    QCOMPARE(W<QLabel>("lbPollCount")->text(), QString("25"));
  }

  // The stop button ends the poll after the exchange under way: nothing is
  // sent after it.
  void stopEndsThePollAtOnce() {
    StartPolling("50", "rbPollUntilStop", "");
    QTRY_VERIFY(HistoryRows() >= 5);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(W<QPushButton>("btnPollStop"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!Running(), 2000);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    const int rows = HistoryRows();
    QTest::qWait(300);
    QCOMPARE(HistoryRows(), rows);
    QCOMPARE(Requests(), rows);
    QCOMPARE(W<QLabel>("lbPollCount")->text(), QString::number(rows));
  }

  // Closing the window during a poll stops it; the window closes once the
  // exchange under way has ended.
  void closingStopsThePollFirst() {
    StartPolling("50", "rbPollUntilStop", "");
    QTRY_VERIFY(HistoryRows() >= 2);
    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 2000);
    const int requests = Requests();
    QTest::qWait(300);
    QCOMPARE(Requests(), requests);
  }

  // A sequence file from the menu: each step in the history with its
  // verdict, and the summary in the status bar.
  void aSequenceRunsFromTheMenu() {
    const QString file = QString::fromStdString(dir->File("checks.toml"));
    std::ofstream(file.toStdString()) << "[run]\non_difference = \"go-on\"\n"
                                         "[[step]]\nname = \"версия\"\ncommand = \"Версия\"\n"
                                         "expect.data = \"12 34\"\n"
                                         "[[step]]\nname = \"байт\"\ncommand = \"11\"\n"
                                         "expect.data = \"12 34\"\n"
                                         "[[step]]\nraw = \"50 ${serial}\"\nrepeat = 2\n"
                                         "expect.result = \"ACK\"\n"
                                         "[[step]]\nname = \"поля\"\ncommand = \"Версия\"\n"
                                         "expect.fields.major = 0x12\n"
                                         "expect.fields.minor = { min = 0x35 }\n";
    Answering([&] { QTest::keyClick(window.get(), Qt::Key_F9, Qt::ControlModifier); },
              {FileNamed(file)});
    QTRY_VERIFY_WITH_TIMEOUT(!Running(), 5000);
    QCOMPARE(HistoryRows(), 5);
    QCOMPARE(Requests(), 5);
    QCOMPARE(HistoryField(0, 9), QString("1 версия: пройден"));
    QCOMPARE(HistoryField(1, 9),
             QString("2 байт: не пройден: байт данных 2: ожидался 34, получен 35"));
    QCOMPARE(HistoryField(2, 9), QString("3 (1 из 2): пройден"));
    QCOMPARE(HistoryField(3, 7), QString("01 00 00 00"));
    QCOMPARE(HistoryField(4, 9),
             QString("4 поля: не пройден: поле minor: ожидалось >= 53, получено 52"));
    QCOMPARE(
        window->statusBar()->currentMessage(),
        "Последовательность " + file + ": обменов 5, пройдено 3, не пройдено 2, не выполнено 0.");
    // The helper window goes on past the last number sent, so that the
    // next run, or its own button, gives a new one.
    QCOMPARE(window->findChild<QLineEdit*>("edDec")->text(), QString("2"));
  }

  // A file with a mistake is refused with its line, and nothing is sent.
  void aBadSequenceIsRefusedWithItsLine() {
    const QString file = QString::fromStdString(dir->File("bad.toml"));
    std::ofstream(file.toStdString()) << "[[step]]\ncommand = \"Версия\"\nrepeat = 0\n";
    QString said;
    // The error box comes after the file dialog, while the menu's handler
    // runs.
    Answering([&] { QTest::keyClick(window.get(), Qt::Key_F9, Qt::ControlModifier); },
              {FileNamed(file), MessageSaid(&said)});
    QCOMPARE(said, file + ":3: repeat: ожидается целое число от 1 до 1000000 без кавычек");
    QCOMPARE(HistoryRows(), 0);
    QCOMPARE(Requests(), 0);
  }

  // A step's exchange stands in the history as the same request sent with
  // F8 does: the function in its own column, the answer's fields by the
  // entry's layout.
  void aStepIsInTheHistoryAsTheWindowsOwnRequest() {
    zterm::TCmd version = Entry(0x10, -1, "Версия", 0);
    version.AnswerFields = "major: u8; minor: u8";
    version.Save();
    Entry(0x20, -1, "Настройки", 0).Save();
    Entry(0x20, 0x01, "Чтение", 0).Save();
    // A window that knows the catalogue as it is now.
    window = std::make_unique<TMainWindow>();
    window->show();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    testing_support::ChooseText(W<QComboBox>("edCommand"), "10 Версия");
    QTest::keyClick(window.get(), Qt::Key_F8);
    QTRY_COMPARE(HistoryRows(), 1);
    QVERIFY(!HistoryField(0, 8).isEmpty());

    const QString file = QString::fromStdString(dir->File("steps.toml"));
    std::ofstream(file.toStdString()) << "[[step]]\ncommand = \"Версия\"\nexpect.data = \"12 34\"\n"
                                         "[[step]]\ncommand = \"Настройки\"\n"
                                         "function = \"Чтение\"\nexpect.result = \"ACK\"\n";
    Answering([&] { QTest::keyClick(window.get(), Qt::Key_F9, Qt::ControlModifier); },
              {FileNamed(file)});
    QTRY_VERIFY_WITH_TIMEOUT(!Running(), 5000);
    QCOMPARE(HistoryRows(), 3);
    for (int column : {2, 3, 5, 7, 8}) QCOMPARE(HistoryField(1, column), HistoryField(0, column));
    QCOMPARE(HistoryField(2, 2), QString("20 Настройки"));
    QCOMPARE(HistoryField(2, 3), QString("01 Чтение"));
    QCOMPARE(HistoryField(2, 7), QString());
  }
};

QTEST_MAIN(PollingTest)
#include "polling_test.moc"
