// The monitor window, opened from the main window, on two tap lines
// (pseudo-terminals) fed by the test: frames shown as they come, the
// decoder, the filters, pause and export, by keys and clicks.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>
#include <fstream>
#include <memory>

#include "TMainWindow.h"
#include "TMonitorWindow.h"
#include "checksum.h"
#include "frame.h"
#include "ostrel232.h"
#include "qt_boxes.h"
#include "qt_modal_steps.h"
#include "qt_widgets.h"
#include "simulator.h"
#include "stuffing.h"
#include "tap_wire.h"
#include "terminal_sandbox.h"

using namespace zterm;
using testing_support::Control;

namespace {

using Wire = testing_support::TapWire;

const ostrel::FrameFormat kSum{true, ostrel::CheckMode::Sum};

ostrel::Bytes Request(std::uint8_t address, std::uint8_t seq, std::uint8_t cmd) {
  return ostrel::BuildRequestFrame(kSum, address, seq, cmd, ostrel::Bytes{});
}

ostrel::Bytes Answer(std::uint8_t seq, std::uint8_t cmd, std::uint8_t data, bool broken = false) {
  ostrel::Bytes body{0x00, seq, cmd, data};
  ostrel::AppendChecksum(body, kSum.checkMode);
  if (broken) body.back() = static_cast<std::uint8_t>(body.back() + 1);
  return ostrel::WrapFrame(body);
}

QStringList Column(const QTableView* table, int column) {
  QStringList values;
  for (int row = 0; row < table->model()->rowCount(); ++row) {
    values << table->model()->index(row, column).data().toString();
  }
  return values;
}

}  // namespace

class MonitorWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void showsFiltersPausesAndExportsWhatTheTapLinesCarry() {
    testing_support::TerminalSandbox sandbox;
    TMainWindow main;
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QTest::keyClick(&main, Qt::Key_M, Qt::ControlModifier);
    auto* window = main.findChild<TMonitorWindow*>("MonitorWindow");
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());

    Wire host, reader;
    auto* line1 = Control<QLineEdit>(window, "edLine1");
    auto* line2 = Control<QLineEdit>(window, "edLine2");
    QTest::keyClicks(line1, host.name);
    QTest::keyClicks(line2, reader.name);
    QTest::mouseClick(Control<QPushButton>(window, "btnStart"), Qt::LeftButton);
    QTRY_VERIFY(window->Running());
    QCOMPARE(Control<QPushButton>(window, "btnStart")->text(), QString("Стоп"));
    QVERIFY(!line1->isEnabled());

    // Each frame once the one before is shown: the two lines are read
    // apart, and a monitor held off the CPU longer than the gap between a
    // request and its answer (a loaded machine, the sanitizers) finds both
    // waiting and cannot tell which came first.
    auto* table = Control<QTableView>(window, "tvFrames");
    const auto shown = [&](int rows) {
      QTRY_VERIFY2(table->model()->rowCount() == rows,
                   qPrintable(Column(table, TMonitorModel::Kind).join(", ") + " | " +
                              Column(table, TMonitorModel::Marks).join(", ")));
    };
    QVERIFY(host.Put(Request(0x01, 0x05, 0x10)));
    shown(1);
    QVERIFY(reader.Put(Answer(0x05, 0x10, 0x12)));
    shown(2);
    QVERIFY(host.Put(Request(0x02, 0x06, 0x20)));
    shown(3);
    QVERIFY(reader.Put(Answer(0x06, 0x20, 0x34, true)));
    shown(4);
    QCOMPARE(Column(table, TMonitorModel::Kind),
             (QStringList{"запрос", "ответ на 1", "запрос", "ответ на 3"}));
    QCOMPARE(Column(table, TMonitorModel::Marks).last(), QString("неверная контрольная сумма"));
    QVERIFY(Control<QLabel>(window, "lbState")->text().contains("режим: сумма, с адресом"));

    // The decoder shows the selected exchange: its request and its answer.
    const QRect second = table->visualRect(table->model()->index(1, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, second.center());
    auto* decoder = Control<QTreeWidget>(window, "tvDecoder");
    QCOMPARE(decoder->topLevelItemCount(), 2);

    // Address 02: its request and the answer to it, which comes from 00.
    QTest::keyClicks(Control<QLineEdit>(window, "edAddressFilter"), "02");
    QTRY_COMPARE(table->model()->rowCount(), 2);
    QCOMPARE(Column(table, TMonitorModel::Number), (QStringList{"3", "4"}));
    QTest::keyClick(Control<QLineEdit>(window, "edAddressFilter"), Qt::Key_Backspace);
    QTest::keyClick(Control<QLineEdit>(window, "edAddressFilter"), Qt::Key_Backspace);
    auto* results = Control<QComboBox>(window, "cbResultFilter");
    results->setFocus();
    QTest::keyClick(results, Qt::Key_End);
    QTRY_COMPARE(Column(table, TMonitorModel::Number), (QStringList{"4"}));
    QTest::keyClick(results, Qt::Key_Home);
    QTRY_COMPARE(table->model()->rowCount(), 4);

    // Paused, the table stands still; what came meanwhile shows after.
    auto* pause = Control<QCheckBox>(window, "cbPause");
    QTest::mouseClick(pause, Qt::LeftButton);
    QVERIFY(host.Put(Request(0x01, 0x07, 0x10)));
    QTest::qWait(300);
    QCOMPARE(table->model()->rowCount(), 4);
    QTest::mouseClick(pause, Qt::LeftButton);
    QTRY_COMPARE(table->model()->rowCount(), 5);

    if (const QByteArray picture = qgetenv("ZORVAN_MONITOR_PICTURE"); !picture.isEmpty()) {
      QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, second.center());
      QTest::qWait(200);
      window->grab().save(QString::fromLocal8Bit(picture));
    }

    const QString path = QString::fromStdString(sandbox.File("line.pcapng"));
    testing_support::Answering(
        [&] { QTest::mouseClick(Control<QPushButton>(window, "btnExport"), Qt::LeftButton); },
        {testing_support::FileNamed(path)});
    const std::string capture = testing_support::ReadFile(path.toStdString());
    // The section header's magic, and every frame's bytes in it.
    QVERIFY(capture.size() > 100);
    QCOMPARE(capture.substr(0, 4), std::string("\x0A\x0D\x0D\x0A", 4));
    const ostrel::Bytes first = Request(0x01, 0x05, 0x10);
    QVERIFY(capture.find(std::string(first.begin(), first.end())) != std::string::npos);

    QTest::mouseClick(Control<QPushButton>(window, "btnStart"), Qt::LeftButton);
    QVERIFY(!window->Running());
    QVERIFY(line1->isEnabled());
    // Stopped, the rows stay for reading and export.
    QCOMPARE(table->model()->rowCount(), 5);
  }

  // Between: the library's exchange on the window's COM9 reaches the
  // simulated reader on its line, and the window shows both frames judged.
  void betweenTheLibraryAndTheReaderTheExchangeIsShown() {
    testing_support::TerminalSandbox sandbox;
    std::ofstream(sandbox.File("scenario")) << "10 data 12 34\n";
    testing_support::Simulator reader({"--scenario", sandbox.File("scenario")});
    std::string port;
    for (const std::string& line : reader.Lines()) {
      if (line.rfind("port ", 0) == 0) port = line.substr(5);
    }
    QVERIFY(!port.empty());
    TMonitorWindow window;
    window.show();
    auto* source = Control<QComboBox>(&window, "cbSource");
    source->setFocus();
    QTest::keyClick(source, Qt::Key_End);
    QCOMPARE(source->currentIndex(), 1);
    QTest::keyClicks(Control<QLineEdit>(&window, "edLine1"), QString::fromStdString(port));
    QTest::mouseClick(Control<QPushButton>(&window, "btnStart"), Qt::LeftButton);
    QTRY_VERIFY(window.Running());

    TPortParams params{sizeof params, 9, {}, 115200, 1000, 1000, 100};
    Z_SetPortParams(&params);
    std::uint8_t answer[Z_MAX_ANSWER_DATA];
    std::int32_t length = 0;
    QCOMPARE(Z_IO(0x01, 0x10, 0, nullptr, &length, answer), 0);
    auto* table = Control<QTableView>(&window, "tvFrames");
    QTRY_COMPARE(table->model()->rowCount(), 2);
    QCOMPARE(Column(table, TMonitorModel::Data).last(), QString("12 34"));
    QVERIFY(Column(table, TMonitorModel::Result).last().startsWith("00 - "));
    QTest::mouseClick(Control<QPushButton>(&window, "btnStart"), Qt::LeftButton);
    QVERIFY(!window.Running());
  }

  void aLineThatCannotBeOpenedIsSaidAndNothingStarts() {
    testing_support::TerminalSandbox sandbox;
    TMonitorWindow window;
    window.show();
    QTest::keyClicks(Control<QLineEdit>(&window, "edLine1"), "/nonexistent/tty");
    QStringList boxes = testing_support::BoxesDuring(
        [&] { QTest::mouseClick(Control<QPushButton>(&window, "btnStart"), Qt::LeftButton); });
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].startsWith("critical: Не удается открыть линию"), qPrintable(boxes[0]));
    QVERIFY(!window.Running());
  }
};

QTEST_MAIN(MonitorWindowTest)
#include "monitor_window_test.moc"
