// The main window around an exchange: the history and its decoder, the
// window that keeps repainting while the exchange runs off its thread,
// inserts and a close that wait for the exchange, the reason beside a
// failed port, and the layout on a small and a scaled screen.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "TCmdDefDialog.h"
#include "THistoryPanel.h"
#include "TLogSetupDialog.h"
#include "TMainWindow.h"
#include "catalogue_entries.h"
#include "port_map.h"
#include "qt_boxes.h"
#include "qt_widgets.h"
#include "serial_reader.h"
#include "settings.h"
#include "temp_dir.h"
#include "terminal_sandbox.h"

using namespace zterm;
using testing_support::BoxesDuring;
using testing_support::Entry;

namespace {

// Counts the paint events a widget gets while its window is disabled.
class PaintsWhileDisabled : public QObject {
 public:
  // Widgets get their events on the GUI thread, which also runs the test body, so a plain int
  // needs no lock.
  int count = 0;

 protected:
  // Install it only on widgets, since the cast is not checked. It asks the top-level window, so a
  // child counts as soon as the whole window is disabled. Returning false lets the event go on:
  // the paint is counted, not swallowed.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Paint && !static_cast<QWidget*>(watched)->window()->isEnabled()) {
      ++count;
    }
    return false;
  }
};

}  // namespace

// QtTest calls init and cleanup around every test, and around every row of a test with data, so
// none sees the history, settings or port of another.
class MainWindowExchangeTest : public QObject {
  Q_OBJECT

 private:
  // Declared before the window, so that even without cleanup the window would be destroyed first,
  // while the sandbox still exists.
  std::unique_ptr<testing_support::TerminalSandbox> dir;
  std::unique_ptr<TMainWindow> window;

  template <typename T>
  T* W(const char* name) {
    return testing_support::Control<T>(window.get(), name);
  }

  void Choose(const char* box, const QString& text) {
    testing_support::ChooseText(W<QComboBox>(box), text);
  }

  // Returns the texts of the message boxes shown meanwhile; an empty list means there were none.
  // The exchange is over when this returns, so tests read the result at once. Events are still
  // handled while it waits, which is why timers started before the call fire inside it.
  QStringList Go() {
    return BoxesDuring([this] { QTest::keyClick(window.get(), Qt::Key_F8); });
  }

  // The settings are changed with the window already open, and the next exchange uses them. The
  // timeout is in milliseconds and must exceed the delay of a scenario that is meant to succeed:
  // 4000 goes with delay=1000.
  void UsePort(int port, int readTotalTimeout = 1500) {
    testing_support::UseStoredPort(port);
    TComCfg(RootKey::LocalMachine, kPortKey).SetReadTotalTimeout(readTotalTimeout);
  }

  // Keep the result in a local for the whole test: the reader is then gone before cleanup drops
  // the sandbox it was given.
  std::unique_ptr<testing_support::SerialReader> Reader(int com, const std::string& scenario) {
    return std::make_unique<testing_support::SerialReader>(*dir, com, scenario);
  }

  // Rows run from the oldest exchange to the newest. The columns read here are 0 time, 2 command,
  // 3 function, 4 result with the reason as its tooltip, 5 answer data, 6 duration and 7
  // parameters.
  QAbstractItemModel* History() { return W<QTableView>("tvHistory")->model(); }

  // Pictures are taken only when the variable names a folder, so an ordinary run leaves no files
  // behind.
  void Picture(const char* name) {
    if (const QByteArray folder = qgetenv("ZORVAN_SCREENSHOTS"); !folder.isEmpty()) {
      window->grab().save(QString::fromLocal8Bit(folder) + "/" + name);
    }
  }

 private slots:
  void init() {
    dir = std::make_unique<testing_support::TerminalSandbox>();
    // The port links live here; the failed port test puts its com4 link into this folder.
    std::filesystem::create_directory(dir->File("ports"));
    // The arguments are the command, the function or -1 for the command itself, the name and the
    // number of parameter bytes. Entries are saved before the window is built, so that its boxes
    // offer them.
    Entry(0x10, -1, "Версия", 0).Save();
    Entry(0x20, -1, "Настройки", 0).Save();
    Entry(0x20, 0x02, "Запись", 2).Save();
    UsePort(200);  // no such port: exchanges end at once with 254
    window = std::make_unique<TMainWindow>();
    window->show();
    // The tests of repainting, clicking and focus need a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  }

  void cleanup() {
    // The window goes first, because it works on the stores of the sandbox.
    window.reset();
    dir.reset();
  }

  void aFailedPortSaysWhyBesideTheResult() {
    if (!ostrel::PortsAreMapped()) QSKIP("COM<n> is the device itself here: no port map to link");
    // A link may be made to a target that does not exist. Nothing creates ttyUSB7, so COM4 is
    // known but leads nowhere, as after an adapter is unplugged.
    std::filesystem::create_symlink(dir->File("ttyUSB7"), dir->File("ports/com4"));
    UsePort(4);
    Choose("edCommand", "10 Версия");
    QCOMPARE(Go(), QStringList());
    QCOMPARE(W<QLineEdit>("edAnswCode")->text(), QString("FE - Не удается открыть порт."));
    const QString reason = W<QPlainTextEdit>("edAnswReason")->toPlainText();
    QCOMPARE(reason,
             QString::fromStdString("Устройства " + dir->File("ttyUSB7") +
                                    " нет: на него ведёт ссылка COM4 (" + dir->File("ports/com4") +
                                    "). Адаптер отключён, или ссылка устарела."));
    // The history keeps the reason, and no answer of an earlier exchange.
    QCOMPARE(History()->rowCount(), 1);
    // The reason is kept as the tooltip of the result cell, so it can still be read once a later
    // exchange has changed the boxes.
    QCOMPARE(History()->index(0, 4).data(Qt::ToolTipRole).toString(), reason);
    const auto* decoder = W<QTreeWidget>("tvDecoder");
    // Top-level item 1 of the decoder is the answer. With nothing received it must say so rather
    // than show bytes.
    QCOMPARE(decoder->topLevelItem(1)->text(0), QString("Ответ: ничего не получено"));
    Picture("port-failure.png");

    // A result that is not about the port clears the reason.
    std::filesystem::remove(dir->File("ports/com4"));
    // The dead link had to go first, because the simulated reader comes up under the same port
    // number 4.
    const auto reader = Reader(4, "10 data 12 34\n");
    QCOMPARE(Go(), QStringList());
    QCOMPARE(W<QLineEdit>("edAnswCode")->text(), QString("00 - Команда выполнена успешно."));
    QVERIFY(W<QPlainTextEdit>("edAnswReason")->toPlainText().isEmpty());
  }

  // A 1200-baud reader whose 200 data bytes need longer than the answer
  // timeout (a byte every 9 ms): the reason says how much of the frame came,
  // which timeout ran out and what to raise; the whole reason shows, not
  // two and a half lines of it.
  void anAnswerThatStopsHalfWaySaysWhy() {
    QString data;
    // The values run from 00 to C7, below the frame's special bytes FD, FE and FF, so no data byte
    // is stuffed into two and the byte count stays predictable.
    for (int i = 0; i < 200; ++i) data += QString(" %1").arg(i % 250, 2, 16, QChar('0')).toUpper();
    // 200 bytes at 9 ms take 1800 ms, more than the 1500 ms timeout. About 166 bytes arrive before
    // it runs out, which is why the pattern below wants a count from 100 to 199.
    const auto reader = Reader(3, "50 data" + data.toStdString() + " gap=9\n");
    UsePort(3);
    // At 1200 baud a byte of ten bits takes 8.3 ms, so 1500 ms hold at most 180 bytes: the two
    // figures the reason must quote.
    TComCfg(RootKey::LocalMachine, kPortKey).SetBaudRate(1200);
    auto* raw = W<QLineEdit>("edRawData");
    QTest::keyClicks(raw, "50");
    // Return in the raw box sends just as F8 does, so this goes round Go but still collects the
    // boxes.
    QCOMPARE(BoxesDuring([&] { QTest::keyClick(raw, Qt::Key_Return); }), QStringList());
    QCOMPARE(W<QLineEdit>("edAnswCode")->text(), QString("FF - Считыватель не обнаружен."));
    auto* reason = W<QPlainTextEdit>("edAnswReason");
    const QString text = reason->toPlainText();
    // Figures that follow from the settings are written out, and measured ones are ranges. At 9 ms
    // a byte, 255 data bytes need about 2.3 s, which fits the wanted seconds, and the suggested
    // timeout is a multiple of 500 ms.
    const QRegularExpression said(
        "^Пришло (1[0-9][0-9]) байт кадра без конца \\(FE\\) за 1,5[0-9] с: истекло «Время "
        "ожидания ответа» \\(1500 мс\\)\\. При 1200 бит/с байт идёт 8,3 мс: за 1500 мс приходит не "
        "больше 180 байт\\. Кадр шёл со скоростью около [0-9]+ байт/с: кадру с 255 байтами данных "
        "нужно около [2-4],[0-9]+ с\\. Увеличьте «Время ожидания ответа», например до "
        "[2-5][05]00 мс\\.$");
    QVERIFY2(said.match(text).hasMatch(), qPrintable(text));
    // Every line of it in view, without scrolling.
    reason->verticalScrollBar()->setValue(0);
    // A maximum of 0 means there is nothing to scroll to, so the box has grown to hold the whole
    // text.
    QCOMPARE(reason->verticalScrollBar()->maximum(), 0);
    QCOMPARE(History()->index(0, 4).data(Qt::ToolTipRole).toString(), text);
  }

  void historyDecodesEachExchangeAndSendsItAgain() {
    // The scenario has one line for each request: 20 02 gets its own echo and then data, 10 gets a
    // bare status.
    const auto reader = Reader(3, "20 02 data 12 34 echo\n10 status NACK3\n");
    UsePort(3);
    Choose("edCommand", "20 Настройки");
    Choose("edFunc", "02 Запись");
    QTest::keyClicks(W<QLineEdit>("edParams"), "abcd");
    QCOMPARE(Go(), QStringList());
    // Changing the raw box also switches the window to raw mode, so the next Go sends these bytes
    // and not the chosen command.
    W<QLineEdit>("edRawData")->setText("10 77");
    QCOMPARE(Go(), QStringList());

    QCOMPARE(History()->rowCount(), 2);
    QCOMPARE(History()->index(0, 2).data().toString(), QString("20 Настройки"));
    QCOMPARE(History()->index(0, 3).data().toString(), QString("02 Запись"));
    // Typed as "abcd", but kept in capitals and split into bytes, as it was sent.
    QCOMPARE(History()->index(0, 7).data().toString(), QString("AB CD"));
    QCOMPARE(History()->index(0, 5).data().toString(), QString("12 34"));
    // This request was typed as raw bytes; the history still finds the catalogue name by its first
    // byte, 10.
    QCOMPARE(History()->index(1, 2).data().toString(), QString("10 Версия"));
    QCOMPARE(History()->index(1, 4).data().toString(),
             QString("03 - Получен сигнал NACK3 (неверные параметры команды)."));
    // The time of day differs in each run, so only its format is checked.
    QVERIFY(QTime::fromString(History()->index(1, 0).data().toString(), "HH:mm:ss.zzz").isValid());

    // The decoder follows the newest exchange: a status answer.
    auto* table = W<QTableView>("tvHistory");
    auto* decoder = W<QTreeWidget>("tvDecoder");
    QCOMPARE(decoder->topLevelItem(1)->text(0),
             QString("Ответ: 03 - Получен сигнал NACK3 (неверные параметры команды)."));
    // The first one came after an echo of its request.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(History()->index(0, 0)).center());
    // Fetched after the click, because the tree now describes another exchange and the earlier
    // items no longer count.
    const QTreeWidgetItem* answer = decoder->topLevelItem(1);
    QCOMPARE(answer->child(0)->text(0), QString("эхо запроса"));
    QVERIFY(answer->child(0)->text(1).startsWith("FD 01 "));
    // The sequence number between the address and the command changes from run to run, so the
    // frame is checked on either side of it.
    QVERIFY(answer->child(0)->text(1).contains(" 20 02 AB CD "));
    QCOMPARE(answer->text(0), QString("Ответ: 00 - Команда выполнена успешно."));
    Picture("history-decoder.png");

    // Sent again: the boxes are as they were, and F8 sends it.
    W<QLineEdit>("edRawData")->setText("99");
    // The 99 just set has put the window in raw mode, so the checked command list below shows that
    // the button restores the mode as well as the boxes.
    QTest::mouseClick(W<QPushButton>("btnHistoryResend"), Qt::LeftButton);
    QCOMPARE(W<QComboBox>("edCommand")->currentText(), QString("20 Настройки"));
    QCOMPARE(W<QComboBox>("edFunc")->currentText(), QString("02 Запись"));
    QCOMPARE(W<QLineEdit>("edParams")->text(), QString("AB CD"));
    QVERIFY(W<QRadioButton>("rbCmdList")->isChecked());
    QCOMPARE(Go(), QStringList());
    // Three rows and not four: the button only fills the boxes, and the one new exchange is that
    // of F8.
    QCOMPARE(History()->rowCount(), 3);
    QCOMPARE(History()->index(2, 5).data().toString(), QString("12 34"));

    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(History()->index(1, 0)).center());
    QTest::mouseClick(W<QPushButton>("btnHistoryResend"), Qt::LeftButton);
    // Row 1 was sent from the raw box, so it goes back there and not into the command list.
    QVERIFY(W<QRadioButton>("rbRawCmd")->isChecked());
    QCOMPARE(W<QLineEdit>("edRawData")->text(), QString("10 77"));
  }

  void theWindowRepaintsWhileAnExchangeWaitsAndInsertsComeAfter() {
    const auto reader = Reader(3, "10 data 12 34 delay=1000\n");
    // The answer comes after 1000 ms, so the timers at 300 and 700 ms fall inside the exchange,
    // and the 4000 ms timeout is far enough off not to end it.
    UsePort(3, 4000);
    W<QLineEdit>("edRawData")->setText("10");
    auto* code = W<QLineEdit>("edAnswCode");
    PaintsWhileDisabled paints;
    code->installEventFilter(&paints);
    // Starts as something other than the expected empty text, so a timer that never fired during
    // the exchange fails the test.
    QString paramsDuring = "not seen";
    bool disabledMidway = false;
    QTimer::singleShot(300, [&] {
      disabledMidway = !window->isEnabled();
      // update() only asks for a repaint, which is counted when the event loop delivers it. The
      // two requests are 400 ms apart, so Qt cannot merge them into one paint.
      code->update();
      // The helper window's insert, posted while the exchange runs.
      QCoreApplication::postEvent(window.get(), new TInsertParamEvent(1, 0x12345678));
      QCoreApplication::postEvent(window.get(), new TInsertParamEvent(1, 0x0000ABCD));
    });
    QTimer::singleShot(700, [&] {
      code->update();
      // Read 400 ms after the inserts were posted: the box must still be empty, although the event
      // loop has been turning.
      paramsDuring = W<QLineEdit>("edParams")->text();
    });
    QCOMPARE(Go(), QStringList());
    QVERIFY(disabledMidway);
    QVERIFY2(paints.count >= 2, qPrintable(QString::number(paints.count)));
    QCOMPARE(paramsDuring, QString());
    QCOMPARE(code->text(), QString("00 - Команда выполнена успешно."));
    QVERIFY(History()->index(0, 6).data().toString().endsWith("сек."));
    QVERIFY(window->isEnabled());
    // The inserts come after the exchange, in the order they were posted.
    QCOMPARE(W<QLineEdit>("edParams")->text(), QString());
    // Go has returned and the inserts are still waiting; this call delivers them without running a
    // whole event loop.
    QCoreApplication::sendPostedEvents(window.get());
    // Each value goes in low byte first: 0x12345678 gives 78 56 34 12 and 0x0000ABCD gives CD AB
    // 00 00. The second follows the first without a blank, hence 12CD.
    QCOMPARE(W<QLineEdit>("edParams")->text(), QString("78 56 34 12CD AB 00 00"));
  }

  void closingDuringAnExchangeWaitsForItAndSaysSo() {
    const auto reader = Reader(3, "10 data 12 34 delay=800\n");
    UsePort(3, 4000);
    W<QLineEdit>("edRawData")->setText("10");
    bool openMidway = false;
    QString said;
    QTimer::singleShot(300, [&] {
      // As the window manager's close button does.
      window->windowHandle()->close();
      // The close has been asked for by now, so a visible window means it was put off.
      openMidway = window->isVisible();
      said = window->statusBar()->currentMessage();
    });
    QCOMPARE(Go(), QStringList());
    QVERIFY(openMidway);
    QCOMPARE(said, QString("Идёт обмен со считывателем: окно закроется, когда он закончится."));
    QCOMPARE(W<QLineEdit>("edAnswCode")->text(), QString("00 - Команда выполнена успешно."));
    // The postponed close may come only in a later turn of the event loop, which QTRY_VERIFY keeps
    // running while it waits.
    QTRY_VERIFY(!window->isVisible());
  }

  // Each row gives an object name, the label text without its mark, and the Alt letter. The
  // letters all differ, since one shared by two labels would make the shortcut ambiguous.
  void labelsNameTheirFieldsAndAltMovesThere_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("letter");
    QTest::newRow("address") << "edAddress"
                             << "Сетевой адрес считывателя (00-FC)"
                             << "а";
    QTest::newRow("command") << "edCommand"
                             << "Команда"
                             << "к";
    QTest::newRow("function") << "edFunc"
                              << "Функция"
                              << "у";
    QTest::newRow("parameters") << "edParams"
                                << "Параметры"
                                << "п";
    QTest::newRow("description") << "Memo"
                                 << "Описание"
                                 << "с";
    // Shares its label text with the command list, so only the letter tells the two apart.
    QTest::newRow("raw command") << "edRawData"
                                 << "Команда"
                                 << "м";
    QTest::newRow("result") << "edAnswCode"
                            << "Код ответа"
                            << "т";
    QTest::newRow("data") << "edAnswData"
                          << "Данные"
                          << "д";
    QTest::newRow("reason") << "edAnswReason"
                            << "Причина"
                            << "р";
    QTest::newRow("request") << "edRawReq"
                             << "Сформированный запрос"
                             << "з";
    QTest::newRow("answer") << "edRawAnsw"
                            << "Неинтерпретированный ответ"
                            << "н";
    QTest::newRow("time") << "edTime"
                          << "Время выполнения команды"
                          << "в";
  }

  void labelsNameTheirFieldsAndAltMovesThere() {
    QFETCH(QString, field);
    QFETCH(QString, name);
    QFETCH(QString, letter);
    QWidget* target = W<QWidget>(qPrintable(field));
    // The accessible name is the label's, not the group box's.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(target);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    window->activateWindow();
    // Focus and shortcuts work only in the active window.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Starts on a control that is in no row, so the target cannot pass by having the focus
    // already.
    W<QWidget>("Button1")->setFocus();
    // Alt and the letter, as a Russian keyboard layout types it.
    const QChar key = letter.at(0).toUpper();
    // For such letters Qt's key code is the Unicode value of the capital, U+0410 for "а", while
    // the event text stays the small letter. This call takes both separately.
    QTest::sendKeyEvent(QTest::KeyAction::Click, QApplication::focusWidget(),
                        static_cast<Qt::Key>(key.unicode()), letter, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), target);
  }

  void dialogFieldsAreNamedAfterTheirLabels() {
    const auto named = [](QWidget* field) {
      return QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name);
    };
    // Shown with show() and not exec(), so the test goes on; both dialogs are destroyed before the
    // window that is their parent.
    TLogSetupDialog log(window.get());
    log.show();
    QCOMPARE(named(testing_support::Control<QWidget>(&log, "edLogFile")), QString("Имя файла"));
    QCOMPARE(named(testing_support::Control<QWidget>(&log, "edLineLen")),
             QString("Длина строки (0 - не переносить)"));
    TCmdDefDialog entry(window.get());
    entry.show();
    QCOMPARE(named(testing_support::Control<QWidget>(&entry, "edName")), QString("Название"));
    QCOMPARE(named(testing_support::Control<QWidget>(&entry, "Memo")), QString("Описание"));
  }

  void theResultCanBeSelectedAndCopied() {
    // The stored port does not exist, so the exchange fails at once and leaves a known text to
    // copy.
    Choose("edCommand", "10 Версия");
    QCOMPARE(Go(), QStringList());
    auto* code = W<QLineEdit>("edAnswCode");
    code->setFocus();
    QTest::keyClick(code, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(code, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("FE - Не удается открыть порт."));
  }

  void theLayoutFitsASmallScreenWithNothingClipped() {
    // 1366 x 768 less a title bar and a panel; at scale 2 the same in
    // device-independent pixels.
    window->adjustSize();
    // 720 leaves 48 of the 768 rows for the title bar and the panel.
    QVERIFY2(window->width() <= 1366 && window->height() <= 720,
             qPrintable(QString("%1 x %2").arg(window->width()).arg(window->height())));
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (!w->isVisible() || !qobject_cast<QLabel*>(w)) continue;
      const auto* label = static_cast<QLabel*>(w);
      const QString shown = QString(label->text()).remove('&');
      // The text is measured as one line; a label narrower than that would lose its end.
      QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(shown), qPrintable(shown));
    }
    for (QWidget* w : window->findChildren<QWidget*>()) {
      // The parts of Qt's own compound widgets are theirs to size.
      if (!w->isVisible() || w->objectName().startsWith("qt_")) continue;
      const QString what = w->objectName() + " " + w->metaObject()->className();
      if (qobject_cast<QRadioButton*>(w)) {
        // The round mark stands beside the text and needs room too, so the size hint is the
        // measure here and not the text alone.
        QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(what));
      } else if (const auto* button = qobject_cast<QAbstractButton*>(w);
                 button && !button->text().isEmpty()) {
        // The mark of an underlined letter takes no room.
        const QString shown = QString(button->text()).remove('&');
        // Strictly narrower than the button, because its border takes some of the width.
        QVERIFY2(button->fontMetrics().horizontalAdvance(shown) < w->width(), qPrintable(what));
      } else if (const auto* box = qobject_cast<QGroupBox*>(w)) {
        QVERIFY2(box->fontMetrics().horizontalAdvance(box->title()) < w->width(), qPrintable(what));
      }
      // A text box or list is clipped when its text does not fit its height.
      if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)) {
        QVERIFY2(w->height() >= w->minimumSizeHint().height(), qPrintable(what));
      }
    }
  }
};

// Supplies a main with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(MainWindowExchangeTest)
#include "main_window_exchange_test.moc"
