// The windows used from the keyboard: every key goes, as a person's would,
// to the widget that has the focus.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>
#include <fstream>
#include <memory>
#include <thread>

#include "TCmdDefDialog.h"
#include "TCmdSetupDialog.h"
#include "TComSetupDialog.h"
#include "TLogSetupDialog.h"
#include "TMainWindow.h"
#include "TProtocolSetupDialog.h"
#include "catalogue_entries.h"
#include "command_catalogue.h"
#include "port_map.h"
#include "qt_boxes.h"
#include "qt_widgets.h"
#include "reg_helpers.h"
#include "serial_reader.h"
#include "settings.h"
#include "temp_dir.h"
#include "terminal_sandbox.h"

using namespace zterm;
using testing_support::BoxesDuring;
using testing_support::Entry;

namespace {

constexpr RootKey HKLM = RootKey::LocalMachine;

QWidget* Focused() { return QApplication::focusWidget(); }

QString FocusName() { return Focused() ? Focused()->objectName() : QString("(none)"); }

// A key pressed and released on whatever has the focus.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = Focused();
  if (!target) qFatal("no widget has the focus");
  QTest::keyClick(target, key, modifiers);
}

void Type(const char* text) {
  QWidget* target = Focused();
  if (!target) qFatal("no widget has the focus");
  QTest::keyClicks(target, text);
}

// Puts the focus on a control as a click or Tab would, and selects what a
// field holds, as a user does before typing over it.
void FocusOn(QWidget* window, const char* name, bool selectAll = false) {
  auto* widget = testing_support::Control<QWidget>(window, name);
  widget->setFocus(Qt::TabFocusReason);
  if (selectAll) Press(Qt::Key_A, Qt::ControlModifier);
}

// The catalogue's commands as stored.
std::vector<TCmd> StoredCommands() {
  std::vector<TCmd> out;
  EnumCmds([&](std::unique_ptr<TCmd> cmd) { out.push_back(*cmd); });
  return out;
}

void ShowActive(QWidget* window) {
  window->show();
  QApplication::setActiveWindow(window);
  if (!QTest::qWaitForWindowActive(window)) qFatal("the window did not become active");
}

struct Closing {
  int result = -1;  // -1: still open
};

// A dialog shown without blocking, so that the test can press its keys.
template <typename Dialog>
Closing* Watch(Dialog& dialog) {
  auto* closing = new Closing;
  QObject::connect(&dialog, &QDialog::finished, &dialog, [closing](int r) { closing->result = r; });
  QObject::connect(&dialog, &QObject::destroyed, [closing] { delete closing; });
  ShowActive(&dialog);
  return closing;
}

}  // namespace

class KeyboardTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<testing_support::TerminalSandbox> dir;

 private slots:
  void init() { dir = std::make_unique<testing_support::TerminalSandbox>(); }

  void cleanup() { dir.reset(); }

  // Enter presses "Выполнить запрос" from every kind of field; the
  // request leaves, and ends at once with 254 (no port 200).
  void enterSendsTheRequestFromEveryField_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    for (const char* field :
         {"edRawData", "edParams", "edAddress", "edCommand", "rbCmdList", "Memo", "edAnswData"}) {
      QTest::newRow(qPrintable(QString("%1 Return").arg(field))) << field << int(Qt::Key_Return);
      QTest::newRow(qPrintable(QString("%1 keypad Enter").arg(field)))
          << field << int(Qt::Key_Enter);
    }
  }

  void enterSendsTheRequestFromEveryField() {
    QFETCH(QString, field);
    QFETCH(int, key);
    testing_support::UseStoredPort(200);
    TMainWindow window;
    ShowActive(&window);
    FocusOn(&window, "edRawData");
    Type("10");
    const QByteArray name = field.toLatin1();
    FocusOn(&window, name.constData());
    // Choosing catalogue mode by focus alone changes nothing: raw stays.
    testing_support::Control<QRadioButton>(&window, "rbRawCmd")->setChecked(true);
    const Qt::KeyboardModifiers modifiers =
        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QCOMPARE(BoxesDuring([&] { Press(static_cast<Qt::Key>(key), modifiers); }), QStringList());
    QCOMPARE(testing_support::Control<QLineEdit>(&window, "edAnswCode")->text(),
             QString("FE - Не удается открыть порт."));
    QVERIFY(testing_support::Control<QLineEdit>(&window, "edRawReq")->text().contains(" 10 "));
    QCOMPARE(FocusName(), field);
  }

  // Typed addresses outside 01..FC are brought to the nearer bound, also
  // when F8 is pressed while the address is still being typed.
  void typedAddressIsBroughtIntoRange_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("send");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("frameStart");
    QTest::newRow("FD by F8") << "fd" << int(Qt::Key_F8) << "FC"
                              << "FD FC ";
    QTest::newRow("FF by Enter") << "ff" << int(Qt::Key_Return) << "FC"
                                 << "FD FC ";
    QTest::newRow("0 by F8") << "0" << int(Qt::Key_F8) << "01"
                             << "FD 01 ";
    QTest::newRow("7 by Enter") << "7" << int(Qt::Key_Return) << "07"
                                << "FD 07 ";
  }

  void typedAddressIsBroughtIntoRange() {
    QFETCH(QString, typed);
    QFETCH(int, send);
    QFETCH(QString, shown);
    QFETCH(QString, frameStart);
    testing_support::UseStoredPort(200);
    TMainWindow window;
    ShowActive(&window);
    FocusOn(&window, "edRawData");
    Type("10");
    FocusOn(&window, "edAddress", true);
    Type(typed.toLatin1().constData());
    QCOMPARE(BoxesDuring([&] { Press(static_cast<Qt::Key>(send)); }), QStringList());
    QVERIFY2(
        testing_support::Control<QLineEdit>(&window, "edRawReq")->text().startsWith(frameStart),
        qPrintable(testing_support::Control<QLineEdit>(&window, "edRawReq")->text()));
    QCOMPARE(testing_support::Control<QSpinBox>(&window, "edAddress")->text(), shown);
  }

  // Tab and Shift+Tab go through the fields in reading order, through the
  // hex boxes too, and the focus stays where it was after an exchange.
  void tabOrderAndFocusAfterAnExchange() {
    testing_support::UseStoredPort(200);
    TMainWindow window;
    ShowActive(&window);
    const QStringList order{"edAddress",     "rbCmdList",    "edCommand", "edFunc",    "edParams",
                            "btnShowParams", "Memo",         "edRawData", "Button1",   "edAnswCode",
                            "edAnswData",    "edAnswReason", "edRawReq",  "edRawAnsw", "edTime",
                            "tvHistory",     "tvDecoder"};
    FocusOn(&window, "edAddress");
    QStringList forward{FocusName()};
    for (int i = 1; i < order.size(); ++i) {
      Press(Qt::Key_Tab);
      forward << FocusName();
    }
    QCOMPARE(forward, order);
    Press(Qt::Key_Tab);
    QCOMPARE(FocusName(), QString("edAddress"));
    QStringList backward;
    for (int i = 0; i < order.size(); ++i) {
      Press(Qt::Key_Backtab);
      backward.prepend(FocusName());
    }
    QCOMPARE(backward, order);

    FocusOn(&window, "edRawData");
    Type("10");
    QCOMPARE(BoxesDuring([] { Press(Qt::Key_F8); }), QStringList());
    QCOMPARE(FocusName(), QString("edRawData"));
    Type(" a");
    QCOMPARE(testing_support::Control<QLineEdit>(&window, "edRawData")->text(), QString("10 A"));
    Press(Qt::Key_Tab);
    QCOMPARE(FocusName(), QString("Button1"));
  }

  // Enter on the focused "..." button presses that button, not the
  // window's default one.
  void enterOnAFocusedButtonPressesIt() {
    testing_support::UseStoredPort(200);
    TMainWindow window;
    ShowActive(&window);
    FocusOn(&window, "btnShowParams");
    QCOMPARE(BoxesDuring([] { Press(Qt::Key_Return); }), QStringList());
    QVERIFY(testing_support::Control<QWidget>(&window, "TStdParamsWindow")->isVisible());
    QVERIFY(testing_support::Control<QLineEdit>(&window, "edAnswCode")->text().isEmpty());
  }

  // While Z_IO runs the window is disabled: keys and clicks made during a
  // one-second exchange are dropped, not replayed when it ends. They are
  // posted from another thread, as the window system queues them while the
  // window's thread is blocked.
  void inputDuringAnExchangeIsDropped() {
    testing_support::SerialReader reader(*dir, 3, "10 status ACK\n", {"--fault", "delay=1000"});
    testing_support::UseStoredPort(3);
    TMainWindow window;
    ShowActive(&window);
    auto* raw = testing_support::Control<QLineEdit>(&window, "edRawData");
    auto* catalogueMode = testing_support::Control<QRadioButton>(&window, "rbCmdList");
    FocusOn(&window, "edRawData");
    Type("10");
    // Made here: events are the window thread's objects; the user thread
    // only queues them.
    std::vector<std::pair<QObject*, QEvent*>> input;
    for (int i = 0; i < 3; ++i) {
      input.emplace_back(raw, new QKeyEvent(QEvent::KeyPress, Qt::Key_F8, Qt::NoModifier));
      input.emplace_back(raw, new QKeyEvent(QEvent::KeyRelease, Qt::Key_F8, Qt::NoModifier));
      input.emplace_back(raw, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    }
    const QPointF at(catalogueMode->rect().center());
    const QPointF global(catalogueMode->mapToGlobal(at.toPoint()));
    input.emplace_back(catalogueMode,
                       new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                       Qt::LeftButton, Qt::NoModifier));
    input.emplace_back(catalogueMode,
                       new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                       Qt::NoButton, Qt::NoModifier));
    std::thread user([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      for (const auto& [receiver, event] : input) QCoreApplication::postEvent(receiver, event);
    });
    QCOMPARE(BoxesDuring([] { Press(Qt::Key_F8); }), QStringList());
    user.join();
    QCoreApplication::processEvents();
    QCOMPARE(testing_support::Control<QLineEdit>(&window, "edAnswCode")->text(),
             QString("55 - Получен сигнал ACK (подтверждение)."));
    QVERIFY2(testing_support::Control<QLineEdit>(&window, "edTime")->text().endsWith(" сек."),
             "the exchange took its second");
    QVERIFY(reader.WaitFor("request", 2000));
    QVERIFY2(!reader.WaitFor("request", 1500), "a key pressed during the exchange sent again");
    QCOMPARE(raw->text(), QString("10"));
    QVERIFY2(!catalogueMode->isChecked(), "a click during the exchange switched the mode");
    QVERIFY(window.isEnabled());
  }

  // Enter presses Ok and Escape presses Cancel from every kind of field of
  // every dialog; the hex and digit key filters let both through.
  void enterAndEscapeInTheDialogs_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("field");
    const std::pair<const char*, std::vector<const char*>> fields[] = {
        {"port", {"edTimeout1", "edIPPort", "edIPAddr", "cbPort", "rbLAN", "cbDevice"}},
        {"protocol", {"cbCheckMode", "cbDisableAddress"}},
        {"log", {"edLineLen", "edDateFmt", "edLogFile", "CheckBox1"}},
        {"definition", {"edName", "edCmd", "edParamLen"}},
    };
    for (const auto& [dialog, names] : fields) {
      for (const char* name : names) {
        // The device to link is there only where COM<n> is a link (Linux).
        if (std::string(name) == "cbDevice" && !ostrel::PortsAreMapped()) continue;
        QTest::newRow(qPrintable(QString("%1 %2").arg(dialog, name))) << dialog << name;
      }
    }
  }

  void enterAndEscapeInTheDialogs() {
    QFETCH(QString, dialog);
    QFETCH(QString, field);
    const QByteArray name = field.toLatin1();
    auto make = [&]() -> std::unique_ptr<QDialog> {
      if (dialog == "port") return std::make_unique<TComSetupDialog>(nullptr, HKLM, kPortKey);
      if (dialog == "protocol") return std::make_unique<TProtocolSetupDialog>(nullptr);
      if (dialog == "log") return std::make_unique<TLogSetupDialog>(nullptr);
      auto definition = std::make_unique<TCmdDefDialog>(nullptr);
      definition->PrepareCmd(0x42, {}, true);
      testing_support::Control<QLineEdit>(definition.get(), "edName")->setText("Имя");
      return definition;
    };
    for (const auto& [key, result] : {std::pair{Qt::Key_Escape, int(QDialog::Rejected)},
                                      std::pair{Qt::Key_Return, int(QDialog::Accepted)}}) {
      const std::unique_ptr<QDialog> shown = make();
      Closing* closing = Watch(*shown);
      FocusOn(shown.get(), name.constData());
      // A click into the field first: Ok must stay the default all the same.
      QCOMPARE(FocusName(), field);
      QCOMPARE(BoxesDuring([key = key] { Press(key); }), QStringList());
      QCOMPARE(closing->result, result);
    }
    // Only Enter stored: Escape came first and stored nothing, so the
    // definition dialog's entry exists once, from Ok.
    if (dialog == "definition") QCOMPARE(StoredCommands().size(), std::size_t{1});
    // The port dialog stores only what differs from what it read: the
    // network protocol, never stored, reads 0 and shows as TCP.
    if (dialog == "port") QCOMPARE(ReadRegInt(HKLM, kPortKey, "IPProto", -1), 1);
  }

  // Each dialog opens in its first field, whatever was made first: a
  // user who opens "Новая команда" and types the name at once finds it in
  // the name field, and Enter stores the command.
  void dialogsOpenInTheirFirstField_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("field");
    QTest::newRow("port") << "port"
                          << "rbCOM";
    QTest::newRow("protocol") << "protocol"
                              << "cbCheckMode";
    QTest::newRow("log") << "log"
                         << "edLogFile";
    QTest::newRow("new command") << "new command"
                                 << "edName";
    QTest::newRow("edited function") << "edited function"
                                     << "edName";
  }

  void dialogsOpenInTheirFirstField() {
    QFETCH(QString, dialog);
    QFETCH(QString, field);
    TCmd function = Entry(0x20, 0x01, "Read", 0);
    std::unique_ptr<QDialog> shown;
    if (dialog == "port") shown = std::make_unique<TComSetupDialog>(nullptr, HKLM, kPortKey);
    if (dialog == "protocol") shown = std::make_unique<TProtocolSetupDialog>(nullptr);
    if (dialog == "log") shown = std::make_unique<TLogSetupDialog>(nullptr);
    if (dialog == "new command") {
      auto definition = std::make_unique<TCmdDefDialog>(nullptr);
      definition->PrepareCmd(0, {}, true);
      shown = std::move(definition);
    }
    if (dialog == "edited function") {
      auto definition = std::make_unique<TCmdDefDialog>(nullptr);
      definition->PrepareFunc(0x20, 0x01, false, {});
      definition->Edit(&function);
      shown = std::move(definition);
    }
    Closing* closing = Watch(*shown);
    QCOMPARE(FocusName(), field);
    if (dialog != "new command") return;
    Type("Status");
    QCOMPARE(BoxesDuring([] { Press(Qt::Key_Return); }), QStringList());
    QCOMPARE(closing->result, int(QDialog::Accepted));
    const std::vector<TCmd> commands = StoredCommands();
    QCOMPARE(commands.size(), std::size_t{1});
    QCOMPARE(commands[0].Name, std::string("Status"));
  }

  void escapeStoresNothing() {
    TComSetupDialog dialog(nullptr, HKLM, kPortKey);
    Closing* closing = Watch(dialog);
    FocusOn(&dialog, "edTimeout1", true);
    Type("777");
    Press(Qt::Key_Escape);
    QCOMPARE(closing->result, int(QDialog::Rejected));
    QCOMPARE(ReadRegInt(HKLM, kPortKey, "ReadTotalTimeout", -1), -1);
  }

  // Values typed outside a spin field's range are brought to the nearer
  // bound, not cut keystroke by keystroke.
  void typedValuesAreBroughtIntoRange_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    QTest::newRow("line length 300") << "edLineLen"
                                     << "300" << 255;
    QTest::newRow("line length 75") << "edLineLen"
                                    << "75" << 75;
    QTest::newRow("parameter length 20") << "edParamLen"
                                         << "20" << 31;
    QTest::newRow("parameter length 1A") << "edParamLen"
                                         << "1a" << 26;
    QTest::newRow("command 100") << "edCmd"
                                 << "100" << 255;
    QTest::newRow("command 7F") << "edCmd"
                                << "7f" << 0x7F;
  }

  void typedValuesAreBroughtIntoRange() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, stored);
    std::unique_ptr<QDialog> dialog;
    if (field == "edLineLen") {
      dialog = std::make_unique<TLogSetupDialog>(nullptr);
    } else {
      auto definition = std::make_unique<TCmdDefDialog>(nullptr);
      definition->PrepareCmd(0, {}, true);
      testing_support::Control<QLineEdit>(definition.get(), "edName")->setText("Имя");
      dialog = std::move(definition);
    }
    Closing* closing = Watch(*dialog);
    const QByteArray name = field.toLatin1();
    FocusOn(dialog.get(), name.constData(), true);
    Type(typed.toLatin1().constData());
    QCOMPARE(BoxesDuring([] { Press(Qt::Key_Return); }), QStringList());
    QCOMPARE(closing->result, int(QDialog::Accepted));
    if (field == "edLineLen") {
      QCOMPARE(TLogCfg().GetWrapLimit(), stored);
    } else {
      const std::vector<TCmd> commands = StoredCommands();
      QCOMPARE(commands.size(), std::size_t{1});
      QCOMPARE(field == "edParamLen" ? commands[0].ParamLen : commands[0].CmdCode, stored);
    }
  }

  // Delete removes the character after the caret in every filtered field,
  // as in any other: the filters drop typed characters, not editing keys.
  // The key comes as X11 sends it, with the character DEL as its text.
  void deleteWorksInTheFilteredFields_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("left");
    QTest::newRow("parameters") << "main"
                                << "edParams"
                                << "12 34"
                                << "2 34";
    QTest::newRow("raw request") << "main"
                                 << "edRawData"
                                 << "12 34"
                                 << "2 34";
    QTest::newRow("timeout") << "port"
                             << "edTimeout1"
                             << "1500"
                             << "500";
    QTest::newRow("IP port") << "port"
                             << "edIPPort"
                             << "5001"
                             << "001";
    QTest::newRow("serial in hex") << "helper"
                                   << "edHex"
                                   << "1F"
                                   << "F";
    QTest::newRow("serial in decimal") << "helper"
                                       << "edDec"
                                       << "255"
                                       << "55";
  }

  void deleteWorksInTheFilteredFields() {
    QFETCH(QString, window);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, left);
    std::unique_ptr<QWidget> shown;
    QWidget* fields = nullptr;
    if (window == "port") {
      shown = std::make_unique<TComSetupDialog>(nullptr, HKLM, kPortKey);
      fields = shown.get();
    } else {
      shown = std::make_unique<TMainWindow>();
      fields = shown.get();
      if (window == "helper") {
        ShowActive(shown.get());
        QTest::mouseClick(testing_support::Control<QPushButton>(shown.get(), "btnShowParams"),
                          Qt::LeftButton);
        fields = testing_support::Control<QWidget>(shown.get(), "TStdParamsWindow");
      }
    }
    ShowActive(fields->window());
    const QByteArray name = field.toLatin1();
    FocusOn(fields, name.constData(), true);
    Type(typed.toLatin1().constData());
    Press(Qt::Key_Home);
    QTest::sendKeyEvent(QTest::Click, Focused(), Qt::Key_Delete, QString(QChar(0x7F)),
                        Qt::NoModifier);
    QCOMPARE(testing_support::Control<QLineEdit>(fields, name.constData())->text(), left);
  }

  // Tab moves on from the digit fields of the port dialog, and from the
  // description of the definition dialog.
  void tabLeavesTheFilteredFields() {
    TComSetupDialog port(nullptr, HKLM, kPortKey);
    Watch(port);
    FocusOn(&port, "edTimeout1");
    Press(Qt::Key_Tab);
    QCOMPARE(FocusName(), QString("edTimeout2"));
    Press(Qt::Key_Tab);
    QCOMPARE(FocusName(), QString("edTimeout3"));
    Press(Qt::Key_Backtab);
    Press(Qt::Key_Backtab);
    QCOMPARE(FocusName(), QString("edTimeout1"));
    FocusOn(&port, "edIPPort");
    Press(Qt::Key_Tab);
    QCOMPARE(FocusName(), QString("edTimeout1"));
    port.reject();

    TCmdDefDialog definition(nullptr);
    definition.PrepareCmd(0, {}, true);
    Watch(definition);
    FocusOn(&definition, "Memo");
    Press(Qt::Key_Tab);
    QVERIFY(testing_support::Control<QPlainTextEdit>(&definition, "Memo")->toPlainText().isEmpty());
    // On to the layout of the parameters, and through both layouts' fields
    // to the buttons: no table keeps the focus.
    QCOMPARE(FocusName(), QString("tblFields"));
    for (int i = 0; i < 12 && FocusName() != "Button1"; ++i) Press(Qt::Key_Tab);
    QCOMPARE(FocusName(), QString("Button1"));
    definition.reject();
  }

  // Enter on a node of the catalogue tree edits that node, as a double
  // click does, instead of pressing the first button ("Новая команда").
  void enterOnATreeNodeEditsIt_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("command") << "Report";
    QTest::newRow("function") << "Read";
  }

  void enterOnATreeNodeEditsIt() {
    QFETCH(QString, name);
    Entry(0x20, -1, "Settings", 0).Save();
    Entry(0x20, 0x01, "Read", 0).Save();
    Entry(0x30, -1, "Report", 3).Save();
    TCmdSetupDialog editor(nullptr);
    ShowActive(&editor);
    auto* tree = testing_support::Control<QTreeWidget>(&editor, "Tree");
    tree->expandAll();
    FocusOn(&editor, "Tree");
    for (int i = 0; i < 5 && !(tree->currentItem() && tree->currentItem()->text(0).endsWith(name));
         ++i) {
      Press(Qt::Key_Down);
    }
    QVERIFY(tree->currentItem() && tree->currentItem()->text(0).endsWith(name));
    QString opened;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, [&] {
      if (auto* definition = dynamic_cast<TCmdDefDialog*>(QApplication::activeModalWidget())) {
        opened = testing_support::Control<QLineEdit>(definition, "edName")->text();
        definition->reject();
      }
    });
    poll.start();
    Press(Qt::Key_Return);
    QTRY_COMPARE(opened, name);
  }

  // A double click on the empty catalogue tree opens the new-command
  // dialog.
  void doubleClickOnTheEmptyTree() {
    TCmdSetupDialog editor(nullptr);
    ShowActive(&editor);
    auto* tree = testing_support::Control<QTreeWidget>(&editor, "Tree");
    QString opened;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, [&] {
      if (auto* definition = dynamic_cast<TCmdDefDialog*>(QApplication::activeModalWidget())) {
        opened = definition->windowTitle();
        definition->reject();
      }
    });
    poll.start();
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                       tree->viewport()->rect().center());
    QTRY_COMPARE(opened, QString("Команда"));
  }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
