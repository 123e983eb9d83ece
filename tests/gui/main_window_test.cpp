/*
 * Drives the terminal's main window and its helper window through their controls, and checks the
 * texts, enabled states, message boxes and stored settings that result. Before each test init
 * fills a new sandbox with a small command catalogue and a port that does not exist, then opens a
 * window on it; cleanup drops the window before the sandbox. A typical test picks a command with
 * Choose, sends it with Go, which returns the boxes shown meanwhile, and reads the outcome through
 * W. What the window reads only while it is built must be stored first and followed by Reopen.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <fstream>
#include <memory>

#include "TMainWindow.h"
#include "TStdParamsWindow.h"
#include "catalogue_entries.h"
#include "command_catalogue.h"
#include "qt_boxes.h"
#include "qt_texts.h"
#include "qt_widgets.h"
#include "reg_helpers.h"
#include "request_texts.h"
#include "serial_reader.h"
#include "settings.h"
#include "terminal_sandbox.h"
#include "unwritable_stores.h"

using namespace zterm;
using testing_support::BoxesDuring;
using testing_support::Entry;

// The private slots are the tests. A slot ending in _data fills the table for the slot of the same
// name, which then runs once for each row with its own init and cleanup.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // Must outlive the window, so it is declared first and members are destroyed in reverse order.
  std::unique_ptr<testing_support::TerminalSandbox> dir;
  std::unique_ptr<TMainWindow> window;

  template <typename T>
  T* W(const char* name) {
    // Searches the present window at each call. A pointer kept from before Reopen belongs to a
    // destroyed window, so fetch it again.
    return testing_support::Control<T>(window.get(), name);
  }

  void Reopen() {
    // The new window is built before the assignment destroys the old one, so for a moment both
    // exist. Tests that need the old one gone first reset it themselves.
    window = std::make_unique<TMainWindow>();
    window->show();
  }

  void Choose(const char* box, const QString& text) {
    testing_support::ChooseText(W<QComboBox>(box), text);
  }

  QStringList Go() {
    // Triggers the action itself, so neither focus nor an active window is needed; the F8 key is
    // tested elsewhere.
    return BoxesDuring([this] { W<QAction>("actGo")->trigger(); });
  }

 private slots:
  void init() {
    dir = std::make_unique<testing_support::TerminalSandbox>();
    // The description has a Windows line end on purpose: the memo must show it as a plain line
    // break.
    Entry(0x10, -1, "Версия", 0, "Первая строка\r\nвторая").Save();
    Entry(0x20, -1, "Настройки", 0).Save();
    Entry(0x20, 0x01, "Чтение", 0, "Функция").Save();
    Entry(0x20, 0x02, "Запись", 2).Save();
    Entry(0x30, -1, "Отчёт", 3).Save();
    // Saved last but expected first in the box, which shows that the list is ordered by code and
    // not by the time of saving.
    Entry(0x0A, -1, "Статус", 2).Save();
    testing_support::UseStoredPort(200);  // no such port: exchanges end at once with 254
    // Comes last, because the window reads the catalogue and the settings while it is built.
    Reopen();
  }

  void cleanup() {
    // The window uses the sandbox's stores, so it must go first.
    window.reset();
    dir.reset();
  }

  void startState() {
    QCOMPARE(window->windowTitle(), QString("Zorvan: терминал разработчика"));
    // The list is filled but nothing is chosen, so a command is never sent by default.
    QCOMPARE(W<QComboBox>("edCommand")->currentIndex(), -1);
    // Four commands: the two functions of 20 are saved as entries too, but belong in the function
    // box.
    QCOMPARE(W<QComboBox>("edCommand")->count(), 4);
    QCOMPARE(W<QComboBox>("edCommand")->itemText(0), QString("0A Статус"));
    QCOMPARE(W<QComboBox>("edFunc")->count(), 0);
    QVERIFY(W<QPlainTextEdit>("Memo")->toPlainText().isEmpty());
    QVERIFY(W<QRadioButton>("rbCmdList")->isChecked());
    QVERIFY(W<QLineEdit>("edParams")->isEnabled());
    QVERIFY(W<QLineEdit>("edParams")->text().isEmpty());
    QVERIFY(W<QLineEdit>("edParams")->toolTip().isEmpty());
    QVERIFY(W<QLineEdit>("edAnswCode")->text().isEmpty());
    QVERIFY(!W<QAction>("actLog")->isChecked());
    QCOMPARE(W<QAction>("actGo")->shortcut(), QKeySequence(Qt::Key_F8));
    QCOMPARE(W<QSpinBox>("edAddress")->value(), 1);
    // FC is the highest address a frame can name, as FD, FE and FF have special meanings in it.
    QCOMPARE(W<QSpinBox>("edAddress")->maximum(), 0xFC);
    // The value is shown as two hexadecimal digits, so 1 reads 01.
    QCOMPARE(W<QSpinBox>("edAddress")->text(), QString("01"));
    // A fixed size, menu included, and no maximise button.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QCOMPARE(window->size(), window->minimumSize());
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  }

  // A command left without its values is listed, marked damaged, and
  // sends nothing: its parameter length is not known. The keyboard picks it.
  void aDamagedCommandIsListedAndSendsNothing() {
    // Writes only the function 01 below 70. The key of 70 exists as its parent, but has no values
    // of its own and so no ParamLen.
    SystemRegistry().Write(RootKey::LocalMachine, "Software\\Zorvan\\Commands\\70\\01",
                           {StringValue("Name", "Сирота"), DwordValue("ParamLen", 0)});
    Reopen();
    window->activateWindow();
    // The keys below need a window that really has the focus.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto* commands = W<QComboBox>("edCommand");
    QCOMPARE(commands->count(), 5);
    QCOMPARE(commands->itemText(4), QString("70 (повреждена: нет значения «ParamLen»)"));
    commands->setFocus();
    // End goes to the last item, which is the damaged command because 70 is the highest code.
    QTest::keyClick(commands, Qt::Key_End);
    auto* functions = W<QComboBox>("edFunc");
    QCOMPARE(functions->itemText(0), QString("01 Сирота"));
    functions->setFocus();
    // With nothing chosen yet, Down picks the first function.
    QTest::keyClick(functions, Qt::Key_Down);
    const QStringList boxes = BoxesDuring([&] { QTest::keyClick(functions, Qt::Key_F8); });
    QCOMPARE(boxes, QStringList{"critical: В каталоге повреждена команда 70 (нет значения "
                                "«ParamLen»): исправьте или удалите её в окне «Команды...»."});
    // An empty result shows that no exchange was tried: even the missing port would have left a
    // text here.
    QVERIFY(W<QLineEdit>("edAnswCode")->text().isEmpty());
  }

  void commandWithoutFunctionsOrParameters() {
    Choose("edCommand", "10 Версия");
    QCOMPARE(W<QComboBox>("edFunc")->currentText(), QString("у этой команды функций нет"));
    QVERIFY(!W<QComboBox>("edFunc")->isEnabled());
    // The box shows this notice in place of parameters, so its text is not always bytes; the
    // disabled state tells the two apart.
    QCOMPARE(W<QLineEdit>("edParams")->text(), QString("у этой команды параметров нет"));
    QVERIFY(!W<QLineEdit>("edParams")->isEnabled());
    QVERIFY(!W<QPushButton>("btnShowParams")->isEnabled());
    QCOMPARE(W<QPlainTextEdit>("Memo")->toPlainText(), QString("Первая строка\nвторая"));
  }

  void commandWithParameters() {
    Choose("edCommand", "30 Отчёт");
    QVERIFY(W<QLineEdit>("edParams")->isEnabled());
    QVERIFY(W<QLineEdit>("edParams")->text().isEmpty());
    // The length comes from the catalogue entry, where 30 was saved with 3 bytes.
    QCOMPARE(W<QLineEdit>("edParams")->toolTip(), QString("3 byte(s)"));
  }

  void commandWithFunctions() {
    Choose("edCommand", "20 Настройки");
    QCOMPARE(W<QComboBox>("edFunc")->count(), 2);
    // The functions are offered but none is taken, so the user has to choose. Until then the
    // parameters stay open.
    QCOMPARE(W<QComboBox>("edFunc")->currentIndex(), -1);
    QVERIFY(W<QComboBox>("edFunc")->isEnabled());
    QVERIFY(W<QLineEdit>("edParams")->isEnabled());
    Choose("edFunc", "01 Чтение");
    // The chosen function's own length, 0, decides about the box, and its description replaces the
    // command's in the memo.
    QCOMPARE(W<QLineEdit>("edParams")->text(), QString("у этой функции параметров нет"));
    QVERIFY(!W<QLineEdit>("edParams")->isEnabled());
    QCOMPARE(W<QPlainTextEdit>("Memo")->toPlainText(), QString("Функция"));
    Choose("edFunc", "02 Запись");
    QCOMPARE(W<QLineEdit>("edParams")->toolTip(), QString("2 byte(s)"));
  }

  void keyFilterAndModes() {
    // The x is no hexadecimal digit and is dropped, while the typing selects raw mode.
    QTest::keyClicks(W<QLineEdit>("edRawData"), "1x0");
    QCOMPARE(W<QLineEdit>("edRawData")->text(), QString("10"));
    QVERIFY(W<QRadioButton>("rbRawCmd")->isChecked());
    // Digits come out in capitals, and g and the semicolon are dropped. Typing here switches back
    // to the command list.
    QTest::keyClicks(W<QLineEdit>("edParams"), "abg;");
    QCOMPARE(W<QLineEdit>("edParams")->text(), QString("AB"));
    QVERIFY(W<QRadioButton>("rbCmdList")->isChecked());
    // Backspace has to pass the filter, although it is no digit either.
    QTest::keyClick(W<QLineEdit>("edParams"), Qt::Key_Backspace);
    QCOMPARE(W<QLineEdit>("edParams")->text(), QString("A"));
    Choose("edCommand", "30 Отчёт");
    W<QLineEdit>("edRawData")->setText("11");
    // setText counts as a change too, so the mode follows the content of the box and not only keys
    // typed by a user.
    QVERIFY(W<QRadioButton>("rbRawCmd")->isChecked());
    Choose("edCommand", "10 Версия");
    QVERIFY(W<QRadioButton>("rbCmdList")->isChecked());
  }

  // An empty column means that the step is left out. The boxes are listed in the order in which
  // they must appear.
  void requestErrors_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("no command") << ""
                                << ""
                                << ""
                                << "" << QStringList{"critical: Не выбрана команда."};
    QTest::newRow("no function") << "20 Настройки"
                                 << ""
                                 << ""
                                 << "" << QStringList{"critical: Не выбрана функция."};
    // Command 30 wants 3 bytes and gets none.
    QTest::newRow("short parameters")
        << "30 Отчёт"
        << ""
        << ""
        << "" << QStringList{"critical: Неверная длина блока параметров."};
    // setText goes round the key filter, which would have made capitals of these letters. The
    // conversion refuses small ones, and the user gets a box naming the field and then one with
    // the cause.
    QTest::newRow("lower case parameters")
        << "0A Статус"
        << ""
        << "ab"
        << ""
        << QStringList{"message: Неверно заданы параметры команды.",
                       "critical: HexToStr: invalid string"};
    // Blanks alone count as no command at all, so this ends in another message than bad digits do.
    QTest::newRow("blank raw") << ""
                               << ""
                               << ""
                               << "   " << QStringList{"critical: Не выбрана команда считывателя."};
    QTest::newRow("bad raw") << ""
                             << ""
                             << ""
                             << "1G"
                             << QStringList{"message: Неверно задана команда считывателю.",
                                            "critical: HexToStr: invalid string"};
  }

  void requestErrors() {
    QFETCH(QString, command);
    QFETCH(QString, function);
    QFETCH(QString, params);
    QFETCH(QString, raw);
    QFETCH(QStringList, boxes);
    // A valid request goes out first, so that there is a frame on display which the refused one
    // must leave alone.
    W<QLineEdit>("edRawData")->setText("10");
    QCOMPARE(Go(), QStringList());
    const QString previous = W<QLineEdit>("edRawReq")->text();
    QVERIFY(!previous.isEmpty());
    if (!command.isEmpty()) Choose("edCommand", command);
    if (!function.isEmpty()) Choose("edFunc", function);
    if (!params.isEmpty()) W<QLineEdit>("edParams")->setText(params);
    if (!raw.isEmpty()) W<QLineEdit>("edRawData")->setText(raw);
    // The first request left the window in raw mode with 10 in the box. Without this the row for a
    // missing command would simply send 10 again.
    if (command.isEmpty() && raw.isEmpty()) W<QRadioButton>("rbCmdList")->setChecked(true);
    QCOMPARE(Go(), boxes);
    QCOMPARE(W<QLineEdit>("edRawReq")->text(), previous);
    // The window is disabled during an exchange, so a refusal must not leave it that way.
    QVERIFY(window->isEnabled());
  }

  // An odd group of digits gets a zero in front: "1 23" becomes 01 23 and "ABC" becomes 0A BC.
  // Both make the 2 bytes that command 0A wants.
  void parametersAreNormalised_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("normalised");
    QTest::addColumn<QString>("sent");
    QTest::newRow("0A 01 23") << "1 23"
                              << "01 23"
                              << " 0A 01 23 ";
    QTest::newRow("0A 0A BC") << "ABC"
                              << "0A BC"
                              << " 0A 0A BC ";
  }

  void parametersAreNormalised() {
    QFETCH(QString, typed);
    QFETCH(QString, normalised);
    QFETCH(QString, sent);
    Choose("edCommand", "0A Статус");
    W<QLineEdit>("edParams")->setText(typed);
    QCOMPARE(Go(), QStringList());
    // The tidied form is written back into the box, so the user sees what was sent.
    QCOMPARE(W<QLineEdit>("edParams")->text(), normalised);
    // The frame is shown although the port could not be opened, because it is formed before that.
    QVERIFY(W<QLineEdit>("edRawReq")->text().contains(sent));
    QCOMPARE(W<QLineEdit>("edAnswCode")->text(), QString("FE - Не удается открыть порт."));
    QCOMPARE(W<QLineEdit>("edAnswData")->text(), QString("Отсутствуют"));
  }

  void rawRequestIsCutTo255Bytes() {
    // 1 command byte and 299 data bytes make 300, which is 45 more than is sent.
    W<QLineEdit>("edRawData")->setText(QString("10 ") + QString("55 ").repeated(299));
    W<QSpinBox>("edAddress")->setValue(0xFC);
    QCOMPARE(Go(), QStringList());
    const QStringList frame = W<QLineEdit>("edRawReq")->text().split(' ');
    // FD, address, sequence, command, 254 data bytes, sum, FE. The sum of a
    // random sequence number is FD, FE or FF now and then, and then stuffed
    // into two bytes.
    const bool sumStuffed = frame.size() > 3 && frame.at(frame.size() - 3) == "FF";
    // That makes 260 bytes with a plain sum and 261 with a stuffed one.
    QCOMPARE(frame.size(), 1 + 3 + 254 + (sumStuffed ? 2 : 1) + 1);
    QCOMPARE(frame.at(1), QString("FC"));
    QCOMPARE(frame.mid(4, 254), QStringList(254, "55"));
  }

  // The number printed is not always the code: F8, F9 and FA print as F9, FA and FB, while FC to
  // FF print as themselves. FB as a code has no text of its own.
  void resultTexts_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("00") << 0x00 << "00 - Команда выполнена успешно.";
    QTest::newRow("01") << 0x01 << "01 - Получен сигнал NACK1 (ошибка контрольной суммы).";
    QTest::newRow("02") << 0x02 << "02 - Получен сигнал NACK2 (неверная команда).";
    QTest::newRow("03") << 0x03 << "03 - Получен сигнал NACK3 (неверные параметры команды).";
    QTest::newRow("04") << 0x04 << "04 - Получен сигнал NACK4 (резурсы исчерпаны).";
    QTest::newRow("05") << 0x05 << "05 - Получен сигнал NACK5 (аппаратный сбой).";
    QTest::newRow("55") << 0x55 << "55 - Получен сигнал ACK (подтверждение).";
    QTest::newRow("F0") << 0xF0 << "Неизвестный код ответа \"F0\".";
    QTest::newRow("F7") << 0xF7 << "Неизвестный код ответа \"F7\".";
    QTest::newRow("F8") << 0xF8 << "F9 - Ошибка контрольной суммы при ответе.";
    QTest::newRow("F9") << 0xF9 << "FA - Ответ невозможно правильно интерпретировать.";
    QTest::newRow("FA") << 0xFA << "FB - Номер порта не установлен.";
    QTest::newRow("FB") << 0xFB << "Неизвестный код ответа \"FB\".";
    QTest::newRow("FC") << 0xFC << "FC - Ошибка чтения из порта.";
    QTest::newRow("FD") << 0xFD << "FD - Ошибка записи в порт.";
    QTest::newRow("FE") << 0xFE << "FE - Не удается открыть порт.";
    QTest::newRow("FF") << 0xFF << "FF - Считыватель не обнаружен.";
    QTest::newRow("0B") << 0x0B << "Неизвестный код ответа \"0B\".";
  }

  void resultTexts() {
    QFETCH(int, code);
    QFETCH(QString, text);
    // The table holds int for QFETCH; each row fits in a byte, so the cast loses nothing.
    QCOMPARE(ResultText(static_cast<std::uint8_t>(code)), text);
  }

  void elapsedTexts() {
    // The C locale would write a decimal point, so a comma here cannot come from the locale.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(ElapsedText(0), QString("0 мсек."));
    QCOMPARE(ElapsedText(999), QString("999 мсек."));
    // One decimal mark with the Russian texts, whatever the locale.
    QCOMPARE(ElapsedText(1000), QString("   1,000 сек."));
    QLocale::setDefault(QLocale(QLocale::Russian));
    // The whole seconds are padded with blanks to four places, so 12,345 gets two in front and
    // 1234,567 none.
    QCOMPARE(ElapsedText(12345), QString("  12,345 сек."));
    QCOMPARE(ElapsedText(1234567), QString("1234,567 сек."));
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    QLocale::setDefault(QLocale::system());
  }

  void insertParamMessage() {
    Choose("edCommand", "0A Статус");
    auto* params = W<QLineEdit>("edParams");
    // The first argument is the kind of insert: 1 is a 32-bit number, written low byte first. Qt
    // owns and deletes a posted event, hence the plain new.
    QCoreApplication::postEvent(window.get(), new TInsertParamEvent(1, 0x12345678));
    QCoreApplication::sendPostedEvents(window.get());
    QCOMPARE(params->text(), QString("78 56 34 12"));
    params->clear();
    // Kind 2 is not one the window inserts, so the box stays empty.
    QCoreApplication::postEvent(window.get(), new TInsertParamEvent(2, 7));
    QCoreApplication::sendPostedEvents(window.get());
    QVERIFY(params->text().isEmpty());
    // Puts the window in raw mode, so that the check below can see the insertion switch it back.
    W<QLineEdit>("edRawData")->setText("10");
    const QDateTime before = QDateTime::currentDateTime();
    // Kind 0 inserts the present date and time and does not use the number.
    QCoreApplication::postEvent(window.get(), new TInsertParamEvent(0, 0));
    QCoreApplication::sendPostedEvents(window.get());
    QVERIFY2(W<QRadioButton>("rbCmdList")->isChecked(), "an insertion selects the catalogue");
    const QStringList bytes = params->text().split(' ');
    QCOMPARE(bytes.size(), 6);
    // Each part is a plain binary number written in hexadecimal: the year 2024 becomes 24 and is
    // shown as 18.
    QCOMPARE(bytes.at(0).toInt(nullptr, 16), before.date().year() % 100);
    QCOMPARE(bytes.at(1).toInt(nullptr, 16), before.date().month());
    QCOMPARE(bytes.at(2).toInt(nullptr, 16), before.date().day());
    const QTime at(bytes.at(3).toInt(nullptr, 16), bytes.at(4).toInt(nullptr, 16),
                   bytes.at(5).toInt(nullptr, 16));
    // The clock may move on between the two readings, and secsTo is signed, hence abs and two
    // seconds of tolerance.
    QVERIFY(std::abs(at.secsTo(before.time())) <= 2);
  }

  void logSwitchFailsInAMissingFolder() {
    // The folder is not made, so the log file cannot be opened. The name is stored before Reopen
    // to make the new window use it.
    TLogCfg().SetFileName(dir->File("no/such/folder/z.log"));
    Reopen();
    const QStringList boxes = BoxesDuring([this] { W<QAction>("actLog")->trigger(); });
    QCOMPARE(boxes, QStringList{"critical: Ошибка активизации режима записи журнала."});
    // Triggering has already ticked the action, so a failed start must take the tick away again.
    QVERIFY(!W<QAction>("actLog")->isChecked());
    TLogCfg().SetFileName(dir->File("z.log"));
    Reopen();
    QCOMPARE(BoxesDuring([this] { W<QAction>("actLog")->trigger(); }), QStringList());
    QVERIFY(W<QAction>("actLog")->isChecked());
    W<QAction>("actLog")->trigger();
    QVERIFY(!W<QAction>("actLog")->isChecked());
  }

  void helperWindowLoadsAndStores() {
    // The number is kept in two 16-bit halves, Serial the high one and Serial1 the low one. Only
    // the low 16 bits of each count: 0x10001 is taken as 1, and 1 * 65536 + 2 gives 65538.
    WriteRegInt(RootKey::CurrentUser, "Software\\Tullo\\Z_Term", "Serial", 0x10001);
    WriteRegInt(RootKey::CurrentUser, "Software\\Tullo\\Z_Term", "Serial1", 2);
    Reopen();
    auto* helper = W<TStdParamsWindow>("TStdParamsWindow");
    QVERIFY(!helper->isVisible());
    QCOMPARE(W<QLineEdit>("edHex")->text(), QString("00010002"));
    QCOMPARE(W<QLineEdit>("edDec")->text(), QString("65538"));
    W<QLineEdit>("edHex")->clear();
    QTest::keyClicks(W<QLineEdit>("edHex"), "ffffffff");
    QCOMPARE(W<QLineEdit>("edHex")->text(), QString("FFFFFFFF"));
    QCOMPARE(W<QLineEdit>("edDec")->text(), QString("4294967295"));
    helper->show();
    // Closing is what stores the number: FFFFFFFF is written as two halves of 65535.
    helper->close();
    QVERIFY(!helper->isVisible());
    QCOMPARE(ReadRegInt(RootKey::CurrentUser, "Software\\Tullo\\Z_Term", "Serial", 0), 65535);
    QCOMPARE(ReadRegInt(RootKey::CurrentUser, "Software\\Tullo\\Z_Term", "Serial1", 0), 65535);
    QTest::mouseClick(W<QPushButton>("btnInc"), Qt::LeftButton);
    // The number is 32 bits wide, so one more than FFFFFFFF wraps round to 0.
    QCOMPARE(W<QLineEdit>("edHex")->text(), QString("00000000"));
    QCOMPARE(W<QLineEdit>("edDec")->text(), QString("0"));
  }

  // Two helper windows on one store (two terminals, or a terminal and a
  // run of zorvan): the one closed last must not put back a number the
  // other went past, or the next batch would give those numbers again. A
  // lower number typed while nobody else stored is the user's and stays.
  void helperWindowKeepsAHigherNumberStoredMeanwhile() {
    // Only the low half is written; the high one is missing and counts as 0, so both windows start
    // at 100.
    WriteRegInt(RootKey::CurrentUser, "Software\\Tullo\\Z_Term", "Serial1", 100);
    Reopen();
    auto* mine = W<TStdParamsWindow>("TStdParamsWindow");
    // The second helper has a parent of its own, so W, which searches below the main window, still
    // finds only the first.
    QWidget otherTerminal;
    TStdParamsWindow other(&otherTerminal);
    for (int i = 0; i < 5; ++i)
      QTest::mouseClick(testing_support::Control<QPushButton>(&other, "btnInc"), Qt::LeftButton);
    other.show();
    other.close();
    QCOMPARE(ReadStoredSerial(), 105u);

    mine->show();
    QTest::mouseClick(W<QPushButton>("btnInc"), Qt::LeftButton);
    // Two clicks bring this window from 100 to 102, behind the 105 stored meanwhile.
    QTest::mouseClick(W<QPushButton>("btnInc"), Qt::LeftButton);
    mine->close();
    QCOMPARE(ReadStoredSerial(), 105u);
    // The window takes over the higher number itself, so its next batch starts from there too.
    QCOMPARE(W<QLineEdit>("edDec")->text(), QString("105"));
    QCOMPARE(mine->Serial(), 105u);

    mine->show();
    W<QLineEdit>("edDec")->setFocus();
    W<QLineEdit>("edDec")->clear();
    QTest::keyClicks(W<QLineEdit>("edDec"), "7");
    mine->close();
    // This time the store still held what the window last knew, so the lower number is taken as
    // meant.
    QCOMPARE(ReadStoredSerial(), 7u);
  }

  void helperWindowConverts() {
    auto* hex = W<QLineEdit>("edHex");
    auto* dec = W<QLineEdit>("edDec");
    hex->clear();
    QTest::keyClicks(hex, "1f");
    QCOMPARE(hex->text(), QString("1F"));
    QCOMPARE(dec->text(), QString("31"));
    hex->clear();
    // Nine digits do not fit in 32 bits: the leading 1 falls away and the last eight count.
    QTest::keyClicks(hex, "123456789");
    QCOMPARE(dec->text(), QString::number(0x23456789));
    dec->clear();
    // In the decimal box the letter a is refused as well, which leaves 255.
    QTest::keyClicks(dec, "2x5a5");
    QCOMPARE(dec->text(), QString("255"));
    QCOMPARE(hex->text(), QString("000000FF"));
    QTest::keyClick(dec, Qt::Key_Backspace);
    QTest::keyClick(dec, Qt::Key_Backspace);
    QTest::keyClick(dec, Qt::Key_Backspace);
    // An emptied box counts as 0, and the other one shows that with all its eight digits.
    QCOMPARE(hex->text(), QString("00000000"));
    const QStringList boxes = BoxesDuring([&] {
      dec->setText("99999999999");
      // setText does not emit textEdited, so the signal is sent by hand to act like typing. The
      // number is far above 4294967295, the largest that fits.
      emit dec->textEdited(dec->text());
    });
    QCOMPARE(boxes, QStringList{"critical: '99999999999' is not a valid integer value"});
    QCOMPARE(hex->text(), QString("00000000"));
  }

  void helperWindowRequestsArriveInTheParameters() {
    Choose("edCommand", "0A Статус");
    QVERIFY(W<QPushButton>("btnShowParams")->isEnabled());
    QTest::mouseClick(W<QPushButton>("btnShowParams"), Qt::LeftButton);
    QVERIFY(W<TStdParamsWindow>("TStdParamsWindow")->isVisible());
    W<QLineEdit>("edDec")->clear();
    QTest::keyClicks(W<QLineEdit>("edDec"), "1");
    QTest::mouseClick(W<QPushButton>("btnSerial"), Qt::LeftButton);
    // The helper posts its request to the main window, so nothing reaches the box until posted
    // events are delivered.
    QCoreApplication::sendPostedEvents(window.get());
    // The number 1 takes four bytes, low byte first.
    QCOMPARE(W<QLineEdit>("edParams")->text(), QString("01 00 00 00"));
    auto* time = W<QToolButton>("btnTime");
    QCOMPARE(time->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QVERIFY(!time->icon().isNull());
    QCOMPARE(time->text(), QString("Дата/время"));
    if (const QByteArray folder = qgetenv("ZORVAN_SCREENSHOTS"); !folder.isEmpty()) {
      W<TStdParamsWindow>("TStdParamsWindow")
          ->grab()
          .save(QString::fromLocal8Bit(folder) + "/helper-window.png");
    }
    W<QLineEdit>("edParams")->clear();
    QTest::mouseClick(W<QAbstractButton>("btnTime"), Qt::LeftButton);
    // Still empty right after the click, which shows that the insert is queued and not made
    // directly.
    QVERIFY(W<QLineEdit>("edParams")->text().isEmpty());
    QCoreApplication::sendPostedEvents(window.get());
    QCOMPARE(W<QLineEdit>("edParams")->text().split(' ').size(), 6);
  }

  void helperWindowReportsAFailedStore() {
    // Spoilt only after the window was opened, so the loading worked and just the storing on close
    // can fail.
    testing_support::UnwritableStores().front().make(dir->Store(RootKey::CurrentUser));
    auto* helper = W<TStdParamsWindow>("TStdParamsWindow");
    helper->show();
    const QStringList boxes = BoxesDuring([&] { helper->close(); });
    QCOMPARE(boxes.size(), 1);
    // The box must give the store's own reason after the fixed text, not only say that it failed.
    QVERIFY2(boxes.at(0).startsWith("critical: Не удалось сохранить серийный номер: " +
                                    QString::fromStdString(dir->Refusal(RootKey::CurrentUser))),
             qPrintable(boxes.at(0)));
  }

  void unreadableStoreIsReportedAtStartWithFileAndLine() {
    if (!testing_support::TerminalSandbox::kStoresAreFiles) {
      QSKIP("the stores are keys of the registry here: there is no file to be unreadable");
    }
    // Reopen alone would build the new window while the old one still exists, so the old one is
    // dropped before the file is replaced.
    window.reset();
    std::ofstream(dir->File("HKCU.reg"))
        << "Windows Registry Editor Version "
           "5.00\r\n\r\n[HKEY_CURRENT_USER\\S]\r\n\"X\"=dword:1\r\n";
    const QStringList boxes = BoxesDuring([&] { Reopen(); });
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.at(0).startsWith("message: Хранилище настроек не читается") &&
                 boxes.at(0).contains(QString::fromStdString(dir->File("HKCU.reg")) + ", строка 4"),
             qPrintable(boxes.at(0)));
    // The commands are kept under LocalMachine, a store of its own that the broken file does not
    // touch.
    QCOMPARE(W<QComboBox>("edCommand")->count(), 4);  // the catalogue is still read
  }

  // A place stored near the far corner of a larger screen (the laptop away
  // from its monitor) brings the window back whole on this one, as far in
  // as it must; a window larger than the screen keeps its top left on it.
  // A place where the window fits is kept as it was.
  void storedPlacesBringTheWindowsBackWhole_data() {
    // The section is the settings key that holds the place. Only the helper is also tried where it
    // fits, and there its place must come back exactly.
    QTest::addColumn<QString>("section");
    QTest::addColumn<bool>("nearTheCorner");
    QTest::newRow("main window near the corner") << "Window" << true;
    QTest::newRow("helper near the corner") << "ParamWindow" << true;
    QTest::newRow("helper where it fits") << "ParamWindow" << false;
  }

  void storedPlacesBringTheWindowsBackWhole() {
    QFETCH(QString, section);
    QFETCH(bool, nearTheCorner);
    window.reset();
    // The available area leaves out panels, so a window inside it is not hidden behind one.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    // Ten pixels in from the far corner, so a window put there unchanged would hang off the screen
    // both ways.
    const QPoint stored =
        nearTheCorner ? room.bottomRight() - QPoint(10, 10) : room.topLeft() + QPoint(20, 30);
    const std::string key = "Software\\Zorvan\\" + section.toStdString();
    WriteRegInt(RootKey::CurrentUser, key, "Left", stored.x());
    WriteRegInt(RootKey::CurrentUser, key, "Top", stored.y());
    Reopen();
    QWidget* placed =
        section == "Window" ? window.get() : static_cast<QWidget*>(W<QWidget>("TStdParamsWindow"));
    // The helper starts hidden and is shown here; for the main window, already visible, this
    // changes nothing.
    placed->show();
    // pos() is the corner of the frame but size() leaves the frame out, so the right and bottom
    // edges are only near the true ones.
    const QRect where(placed->pos(), placed->size());
    if (!nearTheCorner) {
      QCOMPARE(where.topLeft(), stored);
      return;
    }
    QVERIFY2(room.contains(where.topLeft()), "the top left is off the screen");
    // Room is left for the frame a window manager adds: before the window
    // is shown, as much as the style's title bar and borders would take.
    const int slack = 60;
    // Width and height are judged apart, since a window can fit one way and not the other. With a
    // right edge of 1919, anything from 1859 to 1919 passes: moved in, but no further than needed.
    if (where.width() <= room.width()) {
      QVERIFY2(where.right() <= room.right() && where.right() >= room.right() - slack,
               qPrintable(QString::number(where.right())));
    } else {
      // Too wide to fit, so it starts at the left edge and runs off the right.
      QCOMPARE(where.left(), room.left());
    }
    if (where.height() <= room.height()) {
      QVERIFY2(where.bottom() <= room.bottom() && where.bottom() >= room.bottom() - slack,
               qPrintable(QString::number(where.bottom())));
    } else {
      QCOMPARE(where.top(), room.top());
    }
  }

  void windowPlaceThatCannotBeStoredIsReported() {
    WriteRegInt(RootKey::CurrentUser, "Software\\Zorvan\\Window", "Left", 0);
    // The window is already open, so only the storing of its place on close meets the read-only
    // store.
    testing_support::ReadOnlyStore().make(dir->Store(RootKey::CurrentUser));
    const QStringList boxes = BoxesDuring([&] { window->close(); });
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.at(0).startsWith("critical: Положение окна не сохранено: " +
                                    QString::fromStdString(dir->Refusal(RootKey::CurrentUser))),
             qPrintable(boxes.at(0)));
  }

  void aboutBox() {
    QStringList texts;
    // Set before the trigger, which does not return until the modal box is closed; the timer runs
    // inside that wait, reads the texts and clicks the button. If no box came up, the list stays
    // empty and the comparison fails.
    QTimer::singleShot(50, [&] {
      if (QWidget* box = QApplication::activeModalWidget()) {
        texts << box->windowTitle();
        for (auto* label : box->findChildren<QLabel*>()) texts << label->text();
        box->findChild<QPushButton*>("OKButton")->click();
      }
    });
    window->findChild<QAction*>("mnAbout")->trigger();
    QCOMPARE(texts, (QStringList{"О программе", "Тестирование и настройка считывателя Zorvan",
                                 "Version 1.0"}));
  }

  void endToEndWithASimulatedReader() {
    // One scenario line for each command: 0A is answered with data and 10 with a bare status. As a
    // local, the reader lives until the test ends.
    const testing_support::SerialReader reader(*dir, 3, "0A data 12 34\n10 status ACK\n");
    testing_support::UseStoredPort(3);
    Choose("edCommand", "0A Статус");
    // Without a blank, as a user may type it; the request below shows it split into 01 02.
    W<QLineEdit>("edParams")->setText("0102");
    QCOMPARE(Go(), QStringList());
    QCOMPARE(W<QLineEdit>("edAnswCode")->text(), QString("00 - Команда выполнена успешно."));
    QCOMPARE(W<QLineEdit>("edAnswData")->text(), QString("12 34"));
    const QString request = W<QLineEdit>("edRawReq")->text();
    // The sequence number changes from run to run, so only the parts around it are compared.
    QVERIFY(request.startsWith("FD 01 ") && request.contains(" 0A 01 02 ") &&
            request.endsWith(" FE"));
    QCOMPARE(W<QLineEdit>("edRawAnsw")->text().left(6), QString("FD 00 "));
    // The simulated reader answers at once, in under a second, so the time is given in
    // milliseconds.
    QVERIFY(W<QLineEdit>("edTime")->text().endsWith("мсек."));

    // The catalogue gives command 10 no parameters, but a raw request is sent as typed, AA
    // included.
    W<QLineEdit>("edRawData")->setText("10 AA");
    QCOMPARE(Go(), QStringList());
    QCOMPARE(W<QLineEdit>("edAnswCode")->text(),
             QString("55 - Получен сигнал ACK (подтверждение)."));
    QCOMPARE(W<QLineEdit>("edAnswData")->text(), QString("Отсутствуют"));
    QVERIFY(W<QLineEdit>("edRawReq")->text().contains(" 10 AA "));
    QVERIFY(W<QLineEdit>("edRawAnsw")->text().contains(" 2A 55 "));
    if (const QByteArray folder = qgetenv("ZORVAN_SCREENSHOTS"); !folder.isEmpty()) {
      window->grab().save(QString::fromLocal8Bit(folder) + "/main-window.png");
    }

    // An exchange that receives nothing leaves the library's answer of the
    // exchange before: it is shown as that, not as this exchange's.
    const QString earlier = W<QLineEdit>("edRawAnsw")->text();
    testing_support::UseStoredPort(200);
    QCOMPARE(Go(), QStringList());
    QCOMPARE(W<QLineEdit>("edAnswCode")->text(), QString("FE - Не удается открыть порт."));
    // The mark in front tells the user that these bytes belong to the exchange before.
    QCOMPARE(W<QLineEdit>("edRawAnsw")->text(), kEarlierAnswerMark + earlier);
  }

  // A long frame shows its opening FD, and the whole of it on hover.
  void longResultsShowTheirStart() {
    // 121 bytes at three characters each are more than the box can show. The missing port does not
    // matter, as the frame is formed all the same.
    W<QLineEdit>("edRawData")->setText(QString("10 ") + QString("55 ").repeated(120));
    QCOMPARE(Go(), QStringList());
    for (const char* name : {"edAnswCode", "edAnswData", "edRawReq", "edTime"}) {
      auto* box = W<QLineEdit>(name);
      // Setting a text leaves the cursor at its end, which would scroll a long one to its tail;
      // the window has to move it back to 0.
      QCOMPARE(box->cursorPosition(), 0);
      QCOMPARE(box->toolTip(), box->text());
    }
    QVERIFY(W<QLineEdit>("edRawReq")->text().startsWith("FD 01 "));
    // Makes sure that the frame is really wider than its box, or the checks above would prove
    // little.
    QVERIFY(W<QLineEdit>("edRawReq")
                ->fontMetrics()
                .horizontalAdvance(W<QLineEdit>("edRawReq")->text()) >
            W<QLineEdit>("edRawReq")->width());
  }

  // Qt's own texts speak Russian too: the edit boxes' context menu and the
  // file dialog.
  void qtTextsAreRussian() {
    // Installed before the menu and the dialog are made, because they take their texts when they
    // are created.
    QVERIFY2(InstallQtTranslations(qApp), "qtbase_ru.qm is not installed");
    // The caller owns this menu, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(W<QLineEdit>("edParams")->createStandardContextMenu());
    QStringList texts;
    for (QAction* action : menu->actions()) {
      // The text of a menu action may carry its shortcut after a tab; only the part before it is
      // compared.
      if (!action->isSeparator()) texts << action->text().split('\t').first();
    }
    QVERIFY(!texts.isEmpty());
    for (const char* english :
         {"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete", "Select All"}) {
      QVERIFY2(!texts.contains(english), qPrintable(texts.join(", ")));
    }
    // Missing English alone would also pass with other words, so one Russian text is checked by
    // name, with its mark.
    QVERIFY2(texts.contains("В&ставить"), qPrintable(texts.join(", ")));
    QFileDialog files(window.get());
    // The label looked up below exists only in Qt's own dialog, not in one drawn by the system.
    files.setOption(QFileDialog::DontUseNativeDialog);
    QCOMPARE(files.findChild<QLabel*>("lookInLabel")->text(), QString("Перейти к:"));
  }
};

// The test needs a QApplication, which this main creates; the moc include belongs to the class
// defined above in this same file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
