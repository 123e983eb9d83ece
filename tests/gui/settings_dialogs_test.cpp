/*
 * Drives the port, protocol and log settings dialogs as a user would and checks three things: what
 * they show, which message boxes come up, and what ends up in the settings store. A test usually
 * puts values in the store, builds a dialog that reads them, changes its widgets, presses Ok or
 * Cancel, and reads the store back. BoxesDuring runs an action and hands back the boxes shown
 * meanwhile as texts such as "critical: ...", so a dialog that refuses is recognised by its box
 * together with the missing finished signal. The sandbox in dir is made anew for each test, so
 * nothing stored by one test reaches the next.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>
#include <fstream>
#include <memory>

#include "TComSetupDialog.h"
#include "TLogSetupDialog.h"
#include "TProtocolSetupDialog.h"
#include "port_map.h"
#include "qt_boxes.h"
#include "qt_widgets.h"
#include "reg_helpers.h"
#include "registry.h"
#include "settings.h"
#include "terminal_sandbox.h"
#include "unwritable_stores.h"

using testing_support::UseStoredPort;

using namespace zterm;
using testing_support::BoxesDuring;

namespace {
// The port and protocol settings are read and written under LocalMachine, the log settings under
// CurrentUser. A test that spoils or inspects a store has to name the root its dialog uses.
constexpr RootKey HKLM = RootKey::LocalMachine;
constexpr RootKey HKCU = RootKey::CurrentUser;
}  // namespace

class SettingsDialogsTest : public QObject {
  Q_OBJECT

 private:
  // Holds the stores and files of the running test. Paths taken from it, such as the fake device
  // or the port link, are good only until cleanup() resets it.
  std::unique_ptr<testing_support::TerminalSandbox> dir;

  // Finds a control by its object name. T has to fit the widget's real class; QWidget serves where
  // the class differs from case to case.
  template <typename T>
  static T* W(QWidget* dialog, const char* name) {
    return testing_support::Control<T>(dialog, name);
  }

  // Presses Ok: the boxes it showed, and whether the dialog closed.
  static std::pair<QStringList, bool> Confirm(QDialog& dialog) {
    // The spy is connected before done() runs, because QDialog emits finished from inside that
    // call. A dialog that refuses never gets as far as the signal, so the count stays 0.
    QSignalSpy closed(&dialog, &QDialog::finished);
    // done() is virtual, so this runs the dialog's own checks and storing without a button or a
    // visible window. Use ClickOk where the path through the button matters.
    const QStringList boxes = BoxesDuring([&] { dialog.done(QDialog::Accepted); });
    return {boxes, closed.count() == 1};
  }

  // Clicks Ok: the boxes it showed, and whether the dialog closed.
  static std::pair<QStringList, bool> ClickOk(QDialog& dialog) {
    // Unlike Confirm, this sends a real mouse click to Button1, so the button's connection to the
    // dialog is tested too. Its callers show the dialog first.
    QSignalSpy closed(&dialog, &QDialog::finished);
    const QStringList boxes =
        BoxesDuring([&] { QTest::mouseClick(W<QPushButton>(&dialog, "Button1"), Qt::LeftButton); });
    return {boxes, closed.count() == 1};
  }

  // Reads one port setting straight from the store, past the dialog. No test here stores -99, so
  // getting it back means the value was never written, which a plausible default such as 0 could
  // not tell.
  static int Port(const char* name, int def = -99) { return ReadRegInt(HKLM, kPortKey, name, def); }

  // With ZORVAN_SCREENSHOTS set, pictures of the dialogs for the docs.
  static void Picture(QWidget& dialog, const char* file) {
    // grab() renders the widget without needing it on the screen. The result of save() is not
    // looked at, so a folder that cannot be written does not fail the test.
    const QByteArray folder = qgetenv("ZORVAN_SCREENSHOTS");
    if (!folder.isEmpty()) dialog.grab().save(QString::fromLocal8Bit(folder) + "/" + file);
  }

 private slots:
  // Qt Test calls this before each test function, and before each row of a data-driven one, so
  // every row starts from an untouched store.
  void init() { dir = std::make_unique<testing_support::TerminalSandbox>(); }

  // Runs after a failed test as well.
  void cleanup() { dir.reset(); }

  // With nothing stored, the dialog has to open without a complaint and show its defaults, and
  // Cancel must not write those defaults to the store.
  void portDialogOnAFreshMachine() {
    std::unique_ptr<TComSetupDialog> dialog;
    // The constructor itself runs inside BoxesDuring, because the complaints about stored values
    // come up while the dialog is being built, not on Ok.
    QCOMPARE(
        BoxesDuring([&] { dialog = std::make_unique<TComSetupDialog>(nullptr, HKLM, kPortKey); }),
        QStringList());
    QCOMPARE(dialog->windowTitle(), QString("Настройка порта"));
    QVERIFY(W<QRadioButton>(dialog.get(), "rbCOM")->isChecked());
    QCOMPARE(W<QComboBox>(dialog.get(), "cbPort")->currentText(), QString("COM1"));
    QCOMPARE(W<QComboBox>(dialog.get(), "cbPort")->count(), 16);
    QCOMPARE(W<QComboBox>(dialog.get(), "cbBaud")->currentText(), QString("2400"));
    QCOMPARE(W<QComboBox>(dialog.get(), "cbIPProto")->currentText(), QString("TCP"));
    QCOMPARE(W<QLineEdit>(dialog.get(), "edIPAddr")->text(), QString("127.0.0.1"));
    QCOMPARE(W<QLineEdit>(dialog.get(), "edIPPort")->text(), QString("5001"));
    QCOMPARE(W<QLineEdit>(dialog.get(), "edTimeout1")->text(), QString("1500"));
    QCOMPARE(W<QLineEdit>(dialog.get(), "edTimeout2")->text(), QString("100"));
    QCOMPARE(W<QLineEdit>(dialog.get(), "edTimeout3")->text(), QString("100"));
    Picture(*dialog, "port-dialog.png");
    dialog->done(QDialog::Rejected);
    QCOMPARE(Port("ComPort"), -99);
  }

  // Each row stores one doubtful value and names the box expected on opening. A value is
  // complained about only where the access method uses it: port 256 brings a box on a COM port and
  // none on the network, protocol 0 the other way round.
  void portDialogDoubtfulValues_data() {
    QTest::addColumn<bool>("network");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("proto");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("port 0") << false << 0 << 9600 << 1
                            << QStringList{"message: Некорректно задан порт."};
    QTest::newRow("port 256") << false << 256 << 9600 << 1
                              << QStringList{"message: Некорректно задан порт."};
    QTest::newRow("port 256 on the network") << true << 256 << 9600 << 1 << QStringList();
    // A port above the list's, which the library still reaches, is listed.
    QTest::newRow("port 40") << false << 40 << 9600 << 1 << QStringList();
    QTest::newRow("baud 1000") << false << 1 << 1000 << 1
                               << QStringList{"message: Некорректно задана скорость порта."};
    QTest::newRow("proto 0 on the network")
        << true << 1 << 9600 << 0 << QStringList{"message: Некорректно задан IP протокол."};
    QTest::newRow("proto 0 on a COM port") << false << 1 << 9600 << 0 << QStringList();
  }

  void portDialogDoubtfulValues() {
    QFETCH(bool, network);
    QFETCH(int, port);
    QFETCH(int, baud);
    QFETCH(int, proto);
    QFETCH(QStringList, boxes);
    // The values go in through the configuration class, so that the dialog meets them already
    // stored.
    const TComCfg cfg(HKLM, kPortKey);
    cfg.SetAccessMethod(network);
    cfg.SetComPort(port);
    cfg.SetBaudRate(baud);
    cfg.SetIPProto(proto);
    std::unique_ptr<TComSetupDialog> dialog;
    QCOMPARE(
        BoxesDuring([&] { dialog = std::make_unique<TComSetupDialog>(nullptr, HKLM, kPortKey); }),
        boxes);
    // The fallback to COM1 does not depend on the box: "port 256 on the network" opens silently
    // and still shows COM1.
    if (port < 1 || port > 255)
      QCOMPARE(W<QComboBox>(dialog.get(), "cbPort")->currentText(), QString("COM1"));
    // COM40 lies outside the sixteen listed ports but within 1 to 255, so it is added as a
    // seventeenth entry instead of being replaced by COM1.
    if (port == 40) {
      QCOMPARE(W<QComboBox>(dialog.get(), "cbPort")->currentText(), QString("COM40"));
      QCOMPARE(W<QComboBox>(dialog.get(), "cbPort")->count(), 17);
    }
    if (baud == 1000)
      QCOMPARE(W<QComboBox>(dialog.get(), "cbBaud")->currentText(), QString("2400"));
    // Here too the shown value is corrected in both rows, with the box or without it.
    if (proto == 0)
      QCOMPARE(W<QComboBox>(dialog.get(), "cbIPProto")->currentText(), QString("TCP"));
  }

  // A dialog left open while someone else stores settings: Ok stores only
  // what its own user changed, and a value both changed is not laid over
  // the other's without a word. The other writer here is this process
  // through the store; the two-terminal check does the same with two
  // programs.
  void aDialogLeftOpenStoresOnlyWhatItsUserChanged() {
    UseStoredPort(1);
    // Writes to the same store the dialogs read, at once, while a dialog is open.
    const TComCfg other(HKLM, kPortKey);
    {
      // The dialog read port 1 before the other writer stored 2. Its user touched nothing, so Ok
      // must neither put 1 back nor warn.
      TComSetupDialog dialog(nullptr, HKLM, kPortKey);
      dialog.show();
      other.SetComPort(2);
      other.SetReadTotalTimeout(3000);
      const auto [boxes, closed] = ClickOk(dialog);
      QVERIFY(closed);
      QCOMPARE(boxes, QStringList());
      QCOMPARE(Port("ComPort"), 2);
      QCOMPARE(Port("ReadTotalTimeout"), 3000);
    }
    {
      TComSetupDialog dialog(nullptr, HKLM, kPortKey);
      dialog.show();
      // Arrow keys rather than setCurrentIndex(): a key press also makes the combo box emit
      // activated, as a user's own choice does.
      auto* baud = W<QComboBox>(&dialog, "cbBaud");
      baud->setFocus();
      QTest::keyClick(baud, Qt::Key_Down);  // 9600 -> 14400
      auto* port = W<QComboBox>(&dialog, "cbPort");
      port->setFocus();
      QTest::keyClick(port, Qt::Key_Down);  // COM2 -> COM3
      // Now both sides have changed the port since the dialog read 2: its user to 3, the other
      // writer to 5.
      other.SetComPort(5);
      auto [boxes, closed] = ClickOk(dialog);
      QVERIFY(!closed);
      QCOMPARE(boxes.size(), 1);
      QVERIFY2(boxes.at(0).startsWith("critical: Пока окно было открыто, другое окно или "
                                      "программа изменили эти настройки: «Порт» теперь 5."),
               qPrintable(boxes.at(0)));
      QCOMPARE(Port("ComPort"), 5);
      // The refusal covers everything: the speed, which only this user changed, is not stored
      // either.
      QCOMPARE(Port("BaudRate"), 9600);
      // Told, the user stores his own values over the other's.
      std::tie(boxes, closed) = ClickOk(dialog);
      QVERIFY(closed);
      QCOMPARE(Port("ComPort"), 3);
      QCOMPARE(Port("BaudRate"), 14400);
      // The second Ok overrides the port conflict only. The timeout this user never touched keeps
      // the other writer's 3000.
      QCOMPARE(Port("ReadTotalTimeout"), 3000);
    }
  }

  // A port above the list's, stored by hand for a reader on COM40, stays
  // stored when the user changes something else; a port chosen replaces it.
  void aPortAboveTheListStaysUnlessChosen() {
    UseStoredPort(40);
    {
      TComSetupDialog dialog(nullptr, HKLM, kPortKey);
      dialog.show();
      auto* timeout = W<QLineEdit>(&dialog, "edTimeout1");
      // With the old text selected, the typed digits replace it instead of being added to it.
      timeout->selectAll();
      QTest::keyClicks(timeout, "2500");
      QVERIFY(ClickOk(dialog).second);
      QCOMPARE(Port("ComPort"), 40);
      QCOMPARE(Port("ReadTotalTimeout"), 2500);
    }
    TComSetupDialog dialog(nullptr, HKLM, kPortKey);
    dialog.show();
    auto* port = W<QComboBox>(&dialog, "cbPort");
    port->setFocus();
    // Home picks the first entry, COM1, which is a choice by the user, so this time 40 is
    // replaced.
    QTest::keyClick(port, Qt::Key_Home);
    QVERIFY(ClickOk(dialog).second);
    QCOMPARE(Port("ComPort"), 1);
  }

  void portDialogKeyFilterAndChecks() {
    TComSetupDialog dialog(nullptr, HKLM, kPortKey);
    auto* timeout = W<QLineEdit>(&dialog, "edTimeout1");
    timeout->clear();
    // The letter is dropped by the key filter while the digits pass, so "1a2" leaves "12".
    // Backspace has to get through the same filter.
    QTest::keyClicks(timeout, "1a2");
    QCOMPARE(timeout->text(), QString("12"));
    QTest::keyClick(timeout, Qt::Key_Backspace);
    QCOMPARE(timeout->text(), QString("1"));
    timeout->clear();
    auto [boxes, closed] = Confirm(dialog);
    QCOMPARE(boxes, QStringList{"critical: Некорректно заданы таймауты."});
    QVERIFY(!closed);
    // The timeouts are checked before anything is written, so even the access method is still
    // absent.
    QCOMPARE(Port("AccessMethod"), -99);

    timeout->setText("2000");
    W<QLineEdit>(&dialog, "edIPPort")->clear();
    W<QRadioButton>(&dialog, "rbLAN")->setChecked(true);
    std::tie(boxes, closed) = Confirm(dialog);
    QCOMPARE(boxes, QStringList{"critical: '' is not a valid integer value."});
    QVERIFY(!closed);
    // The empty port number is met only while storing: the access method and protocol are already
    // written by then, while the port number and the timeouts after it are not. Changing the order
    // of storing in the dialog changes these expectations.
    QCOMPARE(Port("AccessMethod"), 1);
    QCOMPARE(Port("IPProto"), 1);
    // Left as it read (the default), the address is not stored.
    QCOMPARE(ReadRegStr(HKLM, kPortKey, "IPAddr", "none"), "none");
    QCOMPARE(Port("IPPort"), -99);
    QCOMPARE(Port("ReadTotalTimeout"), -99);

    W<QLineEdit>(&dialog, "edIPPort")->setText("70000");
    W<QComboBox>(&dialog, "cbBaud")->setCurrentText("56000");
    std::tie(boxes, closed) = Confirm(dialog);
    QCOMPARE(boxes, QStringList());
    QVERIFY(closed);
    // The port number is kept to its low 16 bits: 70000 - 65536 = 4464, with no box.
    QCOMPARE(Port("IPPort"), 4464);
    QCOMPARE(Port("BaudRate"), 56000);
    QCOMPARE(Port("ReadTotalTimeout"), 2000);
  }

  void portDialogSaysWhenNothingCouldBeStored() {
    // One kind of unwritable store is enough here; dialogsSayWhyNothingWasStored goes through them
    // all. The user changes nothing, yet on an empty store Ok still has something to write and so
    // reports the failure.
    testing_support::UnwritableStores().front().make(dir->Store(HKLM));
    TComSetupDialog dialog(nullptr, HKLM, kPortKey);
    const auto [boxes, closed] = Confirm(dialog);
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.at(0).startsWith("critical: Настройки не сохранены"));
    QVERIFY(!closed);
  }

  // "Связать" chooses a device for the COM number; the link is made on Ok
  // and only to a device that is there.
  void portDialogMapsAComNumberToADevice() {
    if (!ostrel::PortsAreMapped()) QSKIP("COM<n> is the device itself here: no port map to link");
    // An empty ordinary file stands in for the device, which is enough for the dialog to find it.
    std::ofstream(dir->File("ttyFake")) << "";
    const QString device = QString::fromStdString(dir->File("ttyFake"));
    const QString link = QString::fromStdString(dir->File("ports/com3"));
    // Picks COM3 (index 2, as the list starts at COM1), enters the device and presses the mapping
    // button. It returns the boxes of that step alone; Ok is left to the caller.
    auto chooseFor = [&](TComSetupDialog& dialog, const QString& text) {
      W<QComboBox>(&dialog, "cbPort")->setCurrentIndex(2);
      W<QComboBox>(&dialog, "cbDevice")->setEditText(text);
      return BoxesDuring([&] { W<QPushButton>(&dialog, "btnMapPort")->click(); });
    };
    {
      TComSetupDialog dialog(nullptr, HKLM, kPortKey);
      QCOMPARE(chooseFor(dialog, device), QStringList());
      QCOMPARE(W<QLabel>(&dialog, "lbDevice")->text(),
               "COM3 → " + device + " (будет связан по Ok)");
      // Both checks are needed: exists() follows a link and is false for one that points nowhere,
      // while isSymLink() still sees it.
      QVERIFY2(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink(), "linked before Ok");
      dialog.done(QDialog::Rejected);
      QVERIFY2(!QFileInfo(link).isSymLink(), "Cancel linked");
    }
    {
      TComSetupDialog dialog(nullptr, HKLM, kPortKey);
      QCOMPARE(chooseFor(dialog, device), QStringList());
      QVERIFY(Confirm(dialog).second);
      QVERIFY(QFileInfo(link).isSymLink());
      QCOMPARE(QFileInfo(link).symLinkTarget(), device);
    }
    {
      // The link made by the previous dialog is in place, so the label names link and target
      // without the "on Ok" note.
      TComSetupDialog dialog(nullptr, HKLM, kPortKey);
      W<QComboBox>(&dialog, "cbPort")->setCurrentIndex(2);
      QCOMPARE(W<QLabel>(&dialog, "lbDevice")->text(), link + " → " + device);
      QCOMPARE(chooseFor(dialog, ""), QStringList{"critical: Не задано устройство."});
      const QString missing = QString::fromStdString(dir->File("ttyGone"));
      QCOMPARE(chooseFor(dialog, missing),
               QStringList{"critical: Устройство " + missing + " не найдено."});
      // After two refused choices, Ok closes the dialog and leaves the existing link alone: a
      // refused device is not kept as a pending one.
      QVERIFY(Confirm(dialog).second);
      QCOMPARE(QFileInfo(link).symLinkTarget(), device);
    }
    qunsetenv("ZORVAN_PORTS_DIR");
  }

  // Where COM<n> is the device itself, the dialog names that device and
  // offers nothing to link it to.
  void portDialogNamesTheDeviceWhereNothingIsMapped() {
    if (ostrel::PortsAreMapped()) QSKIP("COM<n> is a link in the port map here");
    TComSetupDialog dialog(nullptr, HKLM, kPortKey);
    dialog.show();
    auto* port = W<QComboBox>(&dialog, "cbPort");
    port->setFocus();
    // End picks the last of the sixteen ports. The label must follow the choice and show the
    // Windows device path \\.\COM16.
    QTest::keyClick(port, Qt::Key_End);
    QCOMPARE(W<QLabel>(&dialog, "lbDevice")->text(), QString("\\\\.\\COM16"));
    QVERIFY(!dialog.findChild<QWidget*>("cbDevice"));
    QVERIFY(!dialog.findChild<QWidget*>("btnMapPort"));
    QVERIFY(Confirm(dialog).second);
    QCOMPARE(Port("ComPort"), 16);
  }

  void protocolDialog() {
    // Mode 7 has no entry in the list, so the box opens with nothing selected (index -1), and Ok
    // then stores that -1 in place of the 7.
    TProtCfg(HKLM, kProtocolKey).SetCheckMode(7);
    TProtocolSetupDialog dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Настройка протокола"));
    QCOMPARE(W<QComboBox>(&dialog, "cbCheckMode")->currentIndex(), -1);
    QCOMPARE(W<QCheckBox>(&dialog, "cbDisableAddress")->text(),
             QString("Не использовать поле \"Адрес устройства\""));
    W<QCheckBox>(&dialog, "cbDisableAddress")->setChecked(true);
    Picture(dialog, "protocol-dialog.png");
    QVERIFY(Confirm(dialog).second);
    QCOMPARE(ReadRegInt(HKLM, kProtocolKey, "CheckMode", 0), -1);
    QVERIFY(ReadRegBool(HKLM, kProtocolKey, "DisableAddress", false));
    TProtocolSetupDialog again(nullptr);
    W<QComboBox>(&again, "cbCheckMode")->setCurrentIndex(2);
    again.done(QDialog::Rejected);
    QCOMPARE(ReadRegInt(HKLM, kProtocolKey, "CheckMode", 0), -1);  // Cancel stores nothing
  }

  void logDialog() {
    const TLogCfg cfg;
    // 33 is 32 + 1. Bit 1 shows as CheckBox1, while 32 belongs to none of the seven boxes, so Ok
    // stores 1 and the extra bit is gone. The wrap limit is likewise held to the spin box's 255
    // and stored so.
    cfg.SetFlags(33);
    cfg.SetWrapLimit(300);
    TLogSetupDialog dialog(nullptr);
    QCOMPARE(W<QSpinBox>(&dialog, "edLineLen")->value(), 255);
    QVERIFY(W<QCheckBox>(&dialog, "CheckBox1")->isChecked());
    for (const char* name :
         {"CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5", "CheckBox6", "CheckBox7"}) {
      QVERIFY(!W<QCheckBox>(&dialog, name)->isChecked());
    }
    QCOMPARE(W<QLineEdit>(&dialog, "edLogFile")->text(), QString("Zorvan.log"));
    // The spaces around the mark are part of it and must come back untrimmed.
    W<QLineEdit>(&dialog, "edReqMark")->setText(" >> ");
    Picture(dialog, "log-dialog.png");
    QVERIFY(Confirm(dialog).second);
    QCOMPARE(cfg.GetFlags(), 1);
    QCOMPARE(cfg.GetWrapLimit(), 255);
    QCOMPARE(cfg.GetReqMark(), " >> ");
  }

  // Each dialog over each store that cannot be written: Ok says why, naming
  // the file, and the dialog stays open.
  void dialogsSayWhyNothingWasStored() {
    struct DialogCase {
      const char* name;
      // The root whose store gets spoiled; it has to be the one this dialog writes to, or Ok would
      // simply succeed.
      RootKey root;
      // Returns a new dialog owned by the caller, which puts it into a unique_ptr.
      std::function<QDialog*()> make;
      const char* field;  // the user changes it: what is left alone is not stored
    };
    const std::vector<DialogCase> dialogs{
        {"port", HKLM, [] { return new TComSetupDialog(nullptr, HKLM, kPortKey); }, "edTimeout1"},
        {"protocol", HKLM, [] { return new TProtocolSetupDialog(nullptr); }, "cbDisableAddress"},
        {"log", HKCU, [] { return new TLogSetupDialog(nullptr); }, "edReqMark"},
    };
    for (const DialogCase& d : dialogs) {
      for (const auto& unwritable : testing_support::UnwritableStores()) {
        const QString what = QString("%1 dialog, %2").arg(d.name, unwritable.what);
        // All the cases share one sandbox, since init() does not run between loop passes. The
        // store spoiled in the previous pass has to go before the next kind is made.
        dir->RemoveStore(d.root);
        unwritable.make(dir->Store(d.root));
        std::unique_ptr<QDialog> dialog;
        // Boxes shown while opening over such a store are caught so that they cannot block the
        // test, but they are not checked; only those from Ok count.
        BoxesDuring([&] { dialog.reset(d.make()); });
        dialog->show();
        auto* field = W<QWidget>(dialog.get(), d.field);
        // A line edit is changed by typing, the protocol dialog's check box by a click.
        if (auto* edit = qobject_cast<QLineEdit*>(field)) {
          QTest::keyClicks(edit, "7");
        } else {
          QTest::mouseClick(field, Qt::LeftButton);
        }
        QSignalSpy closed(dialog.get(), &QDialog::finished);
        const QStringList boxes = BoxesDuring(
            [&] { QTest::mouseClick(W<QPushButton>(dialog.get(), "Button1"), Qt::LeftButton); });
        QVERIFY2(boxes.size() == 1, qPrintable(what));
        QVERIFY2(boxes.at(0).startsWith("critical: Настройки не сохранены: " +
                                        QString::fromStdString(dir->Refusal(d.root))),
                 qPrintable(what + ": " + boxes.at(0)));
        QVERIFY2(closed.count() == 0, qPrintable(what));
      }
    }
  }

  // A text longer than its field of the library's log record would reach
  // the library cut: a log file of another name, cut marks. Ok refuses it,
  // counting bytes (a Cyrillic letter is two), and stores nothing; a text
  // that just fits is stored whole.
  void logDialogRefusesTextsLongerThanTheirFields_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("fits");
    QTest::addColumn<QString>("message");
    // Each text fills its field exactly: 130 letters are 260 bytes, and 10 letters are 20. The
    // pattern is 7 bytes up to and including the opening quote, 28 letters of two bytes, and the
    // closing quote: 7 + 56 + 1 = 64.
    const QString name = QString("ж").repeated(130);
    const QString pattern = "hh:nn \"" + QString("ж").repeated(28) + "\"";
    const QString mark = QString("ж").repeated(10);
    QTest::newRow("file name")
        << "edLogFile" << name
        << "Имя файла длиннее 260 байт (буква кириллицы занимает два байта).";
    QTest::newRow("date pattern")
        << "edDateFmt" << pattern
        << "Формат даты длиннее 64 байт (буква кириллицы занимает два байта).";
    QTest::newRow("request mark")
        << "edReqMark" << mark
        << "Метка запроса длиннее 20 байт (буква кириллицы занимает два байта).";
    QTest::newRow("answer mark")
        << "edAnswMark" << mark
        << "Метка ответа длиннее 20 байт (буква кириллицы занимает два байта).";
  }

  void logDialogRefusesTextsLongerThanTheirFields() {
    QFETCH(QString, field);
    QFETCH(QString, fits);
    QFETCH(QString, message);
    const QByteArray name = field.toLatin1();
    // The text one space too long goes first, since the refused pass checks that the log key does
    // not exist at all; after the pass that stores, it would. The space follows the pattern's
    // closing quote, so only the length is at fault.
    for (const QString& text : {fits + " ", fits}) {
      TLogSetupDialog dialog(nullptr);
      dialog.show();
      QApplication::setActiveWindow(&dialog);
      // Key events need an active window with the focus in the box, so the test waits for
      // activation before typing.
      QVERIFY(QTest::qWaitForWindowActive(&dialog));
      auto* box = W<QLineEdit>(&dialog, name.constData());
      box->setFocus(Qt::TabFocusReason);
      // Ctrl+A selects the default text, so the first character typed replaces it.
      QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
      // Each character as the keyboard sends it, Cyrillic too.
      for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, box, static_cast<Qt::Key>(c.toUpper().unicode()),
                            QString(c), Qt::NoModifier);
      }
      // The box itself must take the whole text. If it cut the input, the refusal on Ok would
      // never be reached.
      QCOMPARE(box->text(), text);
      QSignalSpy closed(&dialog, &QDialog::finished);
      const QStringList boxes = BoxesDuring(
          [&] { QTest::mouseClick(W<QPushButton>(&dialog, "Button1"), Qt::LeftButton); });
      const bool refused = text != fits;
      QCOMPARE(boxes, refused ? QStringList{"critical: " + message} : QStringList());
      QCOMPARE(closed.count(), refused ? 0 : 1);
      if (refused) {
        QVERIFY2(!SystemRegistry().KeyExists(HKCU, kLogKey), "something was stored");
        continue;
      }
      const TLogCfg cfg;
      // Read back through the configuration class and compared whole, so a text cut by a single
      // byte would show.
      const std::string stored = field == "edLogFile"   ? cfg.GetFileName()
                                 : field == "edDateFmt" ? cfg.GetDateFormat()
                                 : field == "edReqMark" ? cfg.GetReqMark()
                                                        : cfg.GetAnswMark();
      QCOMPARE(QString::fromStdString(stored), text);
    }
  }

  void logDialogRefusesABadPattern() {
    TLogSetupDialog dialog(nullptr);
    // The quote is never closed, which makes the pattern invalid. The file name is changed as
    // well, to show that a bad pattern keeps the other fields from being stored too.
    W<QLineEdit>(&dialog, "edDateFmt")->setText("hh:nn \"open");
    W<QLineEdit>(&dialog, "edLogFile")->setText("other.log");
    const auto [boxes, closed] = Confirm(dialog);
    QCOMPARE(boxes, QStringList{"critical: Неверно задан формат даты/времени."});
    QVERIFY(!closed);
    QCOMPARE(TLogCfg().GetFileName(), "Zorvan.log");
  }
};

// Supplies main() with a QApplication, which widgets need, and runs the private slots as tests.
// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(SettingsDialogsTest)
#include "settings_dialogs_test.moc"
