/*
 * Drives the catalogue editor and its definition dialog through their controls and checks three
 * things against each other: the tree, the boxes raised and the entries in the store. A test fills
 * the sandbox's store first and builds the editor after it, so the tree starts from known entries.
 * The definition dialog is modal and blocks the click that opens it, so the work on it is handed
 * over as a callback which a timer runs from inside the dialog's own event loop. Values seen there
 * are carried out in captured variables, since the dialog is closed by the time they are compared.
 */
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>
#include <functional>
#include <memory>

#include "TCmdDefDialog.h"
#include "TCmdSetupDialog.h"
#include "catalogue_entries.h"
#include "qt_boxes.h"
#include "qt_widgets.h"
#include "reg_helpers.h"
#include "registry.h"
#include "temp_dir.h"
#include "terminal_sandbox.h"
#include "unwritable_stores.h"

using namespace zterm;
using testing_support::BoxesDuring;
using testing_support::Entry;

namespace {

// Runs step on the definition dialog once action has shown it, then closes
// it with Ok (or Cancel). Boxes that step expects it catches itself.
void WithDefinition(const std::function<void()>& action,
                    const std::function<void(TCmdDefDialog&)>& step, bool ok = true) {
  // Set before step runs, because step may raise boxes with event loops of their own, in which the
  // timer could tick again. It also means the dialog is closed once only: if it refuses Ok,
  // nothing tries again and action does not return. So step must leave acceptable fields, or the
  // caller must pass ok as false.
  bool done = false;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // Another modal widget, or none yet, gives null here, and the next tick looks again 10 ms
    // later.
    auto* dialog = dynamic_cast<TCmdDefDialog*>(QApplication::activeModalWidget());
    if (!dialog || done) return;
    done = true;
    step(*dialog);
    dialog->done(ok ? QDialog::Accepted : QDialog::Rejected);
  });
  // The timer must be running before action, which returns only after the dialog has closed.
  poll.start();
  action();
}

// Lists one level only: the children of parent, or the top-level nodes if parent is null.
// Functions under a command need a call of their own.
QStringList Texts(QTreeWidgetItem* parent, QTreeWidget* tree) {
  QStringList out;
  const int n = parent ? parent->childCount() : tree->topLevelItemCount();
  for (int i = 0; i < n; ++i) out << (parent ? parent->child(i) : tree->topLevelItem(i))->text(0);
  return out;
}

// Types text as the keyboard would, letters beyond ASCII too.
void Type(QWidget* box, const QString& text) {
  // The letter travels as the event's text, with no key code to match it. A QChar is one UTF-16
  // unit, so a character beyond the basic plane would arrive as two events.
  for (const QChar c : text)
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), {});
}

// Asks the store, not the tree, and only whether the key is there; its values are not looked at.
// The path is a command's two hex digits, with a backslash and the function's two for a function,
// such as 20\01.
bool Stored(const std::string& path) {
  return SystemRegistry().KeyExists(RootKey::LocalMachine, "Software\\Zorvan\\Commands\\" + path);
}

}  // namespace

// QtTest runs the private slots as tests, with init before and cleanup after each of them, so a
// helper must stay out of the slots section.
class CatalogueEditorTest : public QObject {
  Q_OBJECT

 private:
  // Declared before the editor so that it is also destroyed after it, the same order cleanup
  // keeps.
  std::unique_ptr<testing_support::TerminalSandbox> dir;
  std::unique_ptr<TCmdSetupDialog> editor;

  // The widget to search matters: the editor and the definition dialog both have a Button1 and a
  // Memo.
  template <typename T>
  T* W(QWidget* w, const char* name) {
    return testing_support::Control<T>(w, name);
  }
  QTreeWidget* Tree() { return W<QTreeWidget>(editor.get(), "Tree"); }
  // Buttons of the editor as the tests use them: Button1 adds a command, Button2 adds a function,
  // Button3 edits the selected entry and Button4 deletes it.
  QPushButton* Button(const char* name) { return W<QPushButton>(editor.get(), name); }

 private slots:
  void init() { dir = std::make_unique<testing_support::TerminalSandbox>(); }

  void cleanup() {
    // The editor goes first, while the sandbox it was opened in still stands.
    editor.reset();
    dir.reset();
  }

  // With no node to act on, only adding a command is possible.
  void emptyCatalogue() {
    editor = std::make_unique<TCmdSetupDialog>(nullptr);
    QCOMPARE(Tree()->topLevelItemCount(), 0);
    QVERIFY(Button("Button1")->isEnabled());
    QVERIFY(!Button("Button2")->isEnabled());
    QVERIFY(!Button("Button3")->isEnabled());
    QVERIFY(!Button("Button4")->isEnabled());
  }

  // An entry left without its values, by another program or by hand,
  // breaks no list: it is shown as damaged among all the others, Enter on
  // it opens it for mending and Ok stores it whole; "Удалить" deletes
  // another one. The store is written by hand, as a person would.
  void aDamagedEntryIsListedMendedAndDeleted() {
    // 0B is a key with no values but with a function under it, and 0C has a ParamLen of string
    // type. Whole entries stand before and after them, so the list shows that reading goes on past
    // both kinds of damage.
    dir->WriteStore(RootKey::LocalMachine,
                    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\0A]\r\n"
                    "\"Name\"=\"Первый\"\r\n\"ParamLen\"=dword:00000000\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\0B]\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\0B\\01]\r\n"
                    "\"Name\"=\"Запись\"\r\n\"ParamLen\"=dword:00000002\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\0C]\r\n"
                    "\"Name\"=\"Третий\"\r\n\"ParamLen\"=\"два\"\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\0D]\r\n"
                    "\"Name\"=\"Четвёртый\"\r\n\"ParamLen\"=dword:00000001\r\n");
    const QStringList boxes =
        BoxesDuring([&] { editor = std::make_unique<TCmdSetupDialog>(nullptr); });
    QCOMPARE(boxes, QStringList());
    QCOMPARE(Texts(nullptr, Tree()),
             (QStringList{"0A Первый", "0B (повреждена: нет значения «ParamLen»)",
                          "0C Третий (повреждена: «ParamLen» не число DWORD)", "0D Четвёртый"}));
    QCOMPARE(Texts(Tree()->topLevelItem(1), Tree()), QStringList{"01 Запись"});
    editor->show();
    Tree()->setFocus();
    // Home selects 0A and Down 0B. 0A has no functions, so the steps come out the same whether
    // branches are open or closed; so do End and Up below, which go from 0D to 0C.
    QTest::keyClick(Tree(), Qt::Key_Home);
    QTest::keyClick(Tree(), Qt::Key_Down);
    WithDefinition([&] { QTest::keyClick(Tree(), Qt::Key_Return); },
                   [&](TCmdDefDialog& d) { Type(W<QLineEdit>(&d, "edName"), "Второй"); });
    QCOMPARE(Tree()->topLevelItem(1)->text(0), QString("0B Второй"));
    TCmd mended;
    // Loaded afresh from the store, so this checks what was written and not what the tree shows.
    // The function under 0B must outlive the mending of its command.
    mended.LoadCmd(0x0B);
    QCOMPARE(mended.Damage, std::string());
    QCOMPARE(mended.Name, std::string("Второй"));
    QVERIFY(Stored("0B\\01"));

    QTest::keyClick(Tree(), Qt::Key_End);
    QTest::keyClick(Tree(), Qt::Key_Up);
    QCOMPARE(Tree()->currentItem()->text(0),
             QString("0C Третий (повреждена: «ParamLen» не число DWORD)"));
    QTest::mouseClick(Button("Button4"), Qt::LeftButton);
    QVERIFY(!Stored("0C"));
    QCOMPARE(Texts(nullptr, Tree()), (QStringList{"0A Первый", "0B Второй", "0D Четвёртый"}));
  }

  // Another editor deleted the command while this one still shows it: a
  // function added under it is refused before anything is written, the
  // user hears why, and the tree shows the catalogue as it is now. The
  // other editor is this process writing the store; the two-terminal check
  // does it with two programs.
  void aFunctionUnderACommandDeletedElsewhereIsRefused() {
    // Both commands must be stored before the editor is built, and 70 removed only after it is
    // selected, so that the editor works from a node whose key is gone.
    Entry(0x70, -1, "Удаляемая").Save();
    Entry(0x71, -1, "Остаётся").Save();
    editor = std::make_unique<TCmdSetupDialog>(nullptr);
    editor->show();
    Tree()->setFocus();
    QTest::keyClick(Tree(), Qt::Key_Home);
    Entry(0x70, -1, "Удаляемая").Remove();
    // A second outside change, unrelated to the refused one: it appears below only if the whole
    // tree is read again, not if node 70 is merely dropped.
    Entry(0x71, 0x05, "Чужая").Save();
    const QStringList boxes = BoxesDuring([&] {
      WithDefinition([&] { QTest::mouseClick(Button("Button2"), Qt::LeftButton); },
                     [&](TCmdDefDialog& d) { Type(W<QLineEdit>(&d, "edName"), "Новая"); });
    });
    // The step types a name and leaves the code alone, so the message names function 00, the code
    // the dialog offered.
    QCOMPARE(boxes, QStringList{"critical: Команда 70 удалена из каталога в другом окне или "
                                "программе: функция 00 команды 70 не сохранена."});
    // A function's key lies under its command's, so a function written in spite of the refusal
    // would bring 70 back.
    QVERIFY(!Stored("70"));
    QCOMPARE(Texts(nullptr, Tree()), QStringList{"71 Остаётся"});
    QCOMPARE(Texts(Tree()->topLevelItem(0), Tree()), QStringList{"05 Чужая"});
  }

  // The tree lists its nodes by their texts, not in the store's order: a
  // key named 7 with no 07 beside it comes after 0A in the store, but reads
  // as an entry made afresh, 00. The keyboard walks them in the tree's order.
  void nodesGoInTheOrderOfTheirTexts() {
    // Saved out of order on purpose, so that neither the order of saving nor that of the store
    // gives the expected list.
    Entry(0x0A, -1, "Десятая").Save();
    Entry(0x05, -1, "Пятая").Save();
    SystemRegistry().Write(RootKey::LocalMachine, "Software\\Zorvan\\Commands\\7", {});
    editor = std::make_unique<TCmdSetupDialog>(nullptr);
    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
    QCOMPARE(Texts(nullptr, Tree()), (QStringList{"00 ", "05 Пятая", "0A Десятая"}));
    Tree()->setFocus();
    QTest::keyClick(Tree(), Qt::Key_End);
    QCOMPARE(Tree()->currentItem()->text(0), QString("0A Десятая"));
    QTest::keyClick(Tree(), Qt::Key_Up);
    QCOMPARE(Tree()->currentItem()->text(0), QString("05 Пятая"));
    QTest::keyClick(Tree(), Qt::Key_Home);
    QCOMPARE(Tree()->currentItem()->text(0), QString("00 "));
    // The view joins quick keystrokes into one prefix. From 00, the 0 alone would also fit 05;
    // with the A only 0A fits.
    QTest::keyClicks(Tree(), "0A");
    QCOMPARE(Tree()->currentItem()->text(0), QString("0A Десятая"));
  }

  void newCommandWithATakenCode() {
    Entry(0x0A, -1, "Статус").Save();
    editor = std::make_unique<TCmdSetupDialog>(nullptr);
    QColor colour;
    QStringList refused;
    WithDefinition([&] { Button("Button1")->click(); },
                   [&](TCmdDefDialog& d) {
                     W<QLineEdit>(&d, "edName")->setText("Новая");
                     W<QSpinBox>(&d, "edCmd")->setValue(0x0A);
                     // Read while the code is still the taken one, since a free code is set before
                     // the dialog closes. Red marks the clash before Ok is pressed.
                     colour = W<QSpinBox>(&d, "edCmd")->palette().color(QPalette::Text);
                     // A failed check in this callback leaves only the callback; the test function
                     // itself goes on.
                     QVERIFY(!W<QSpinBox>(&d, "edFunc")->isEnabled());
                     refused = BoxesDuring([&] { d.done(QDialog::Accepted); });
                     // The refused Ok left the dialog open. A free code is needed now, because
                     // WithDefinition presses Ok once more after this step.
                     W<QSpinBox>(&d, "edCmd")->setValue(0x0B);
                   });
    QCOMPARE(colour, QColor(Qt::red));
    QCOMPARE(refused, QStringList{"critical: Недопустимый код команды."});
    QCOMPARE(Texts(nullptr, Tree()), (QStringList{"0A Статус", "0B Новая"}));
    QVERIFY(Stored("0B"));
  }

  void nameIsRequired() {
    editor = std::make_unique<TCmdSetupDialog>(nullptr);
    // The name stays empty after the refusal, so the dialog has to be left by Cancel; a second Ok
    // would be refused again.
    QStringList refused;
    WithDefinition(
        [&] { Button("Button1")->click(); },
        [&](TCmdDefDialog& d) { refused = BoxesDuring([&] { d.done(QDialog::Accepted); }); },
        false);
    QCOMPARE(refused, QStringList{"critical: Должно быь задано имя."});
    QCOMPARE(Tree()->topLevelItemCount(), 0);
  }

  void newFunctionUnderTheSelectedFunctionsCommand() {
    Entry(0x20, -1, "Настройки").Save();
    Entry(0x20, 0x01, "Чтение").Save();
    Entry(0x21, -1, "Другая").Save();
    Entry(0x21, 0x02, "Вторая").Save();
    editor = std::make_unique<TCmdSetupDialog>(nullptr);
    // Kept across the addition and used again afterwards, so adding a function must leave the
    // command's existing node in place.
    QTreeWidgetItem* command = Tree()->topLevelItem(0);
    // A function is selected, not its command, so the new function's command has to come from the
    // parent node: 20, fixed in the dialog.
    Tree()->setCurrentItem(command->child(0));
    QVERIFY(Button("Button2")->isEnabled());
    QStringList refused;
    WithDefinition(
        [&] { Button("Button2")->click(); },
        [&](TCmdDefDialog& d) {
          QCOMPARE(W<QSpinBox>(&d, "edCmd")->value(), 0x20);
          QVERIFY(!W<QSpinBox>(&d, "edCmd")->isEnabled());
          W<QLineEdit>(&d, "edName")->setText("Запись");
          W<QSpinBox>(&d, "edFunc")->setValue(0x01);
          refused = BoxesDuring([&] { d.done(QDialog::Accepted); });
          W<QSpinBox>(&d, "edFunc")->setValue(0x02);  // taken only under the other command
          W<QSpinBox>(&d, "edParamLen")->setValue(31);
        });
    QCOMPARE(refused, QStringList{"critical: Недопустимый код функции."});
    QCOMPARE(Texts(command, Tree()), (QStringList{"01 Чтение", "02 Запись"}));
    // Not a check: a picture is saved only when the environment names a folder for it.
    if (const QByteArray folder = qgetenv("ZORVAN_SCREENSHOTS"); !folder.isEmpty()) {
      Tree()->expandAll();
      editor->grab().save(QString::fromLocal8Bit(folder) + "/catalogue-editor.png");
    }
    TCmd stored;
    stored.LoadFunc(0x20, 0x02);
    QCOMPARE(stored.ParamLen, 31);
  }

  void editKeepsTheCodesAndCancelChangesNothing() {
    Entry(0x30, -1, "Отчёт", 3, "Старое").Save();
    editor = std::make_unique<TCmdSetupDialog>(nullptr);
    Tree()->setCurrentItem(Tree()->topLevelItem(0));
    // Cancelled first: the name typed here must reach neither the tree nor the second edit, which
    // starts from the same node.
    WithDefinition([&] { Button("Button3")->click(); },
                   [&](TCmdDefDialog& d) {
                     QVERIFY(!W<QSpinBox>(&d, "edCmd")->isEnabled());
                     QVERIFY(!W<QSpinBox>(&d, "edFunc")->isEnabled());
                     W<QLineEdit>(&d, "edName")->setText("Брошено");
                   },
                   false);
    QCOMPARE(Tree()->topLevelItem(0)->text(0), QString("30 Отчёт"));
    WithDefinition([&] { Button("Button3")->click(); },
                   [&](TCmdDefDialog& d) { W<QLineEdit>(&d, "edName")->setText("Сводка"); });
    QCOMPARE(Tree()->topLevelItem(0)->text(0), QString("30 Сводка"));
    TCmd stored;
    // Only the name was edited, so the length 3 and the description must come back from the store
    // as they were first saved.
    stored.LoadCmd(0x30);
    QCOMPARE(stored.Name, std::string("Сводка"));
    QCOMPARE(stored.ParamLen, 3);
    QCOMPARE(stored.Desc, std::string("Старое"));
  }

  void newEntryThatCannotBeStoredIsNotShown() {
    for (const auto& unwritable : testing_support::UnwritableStores()) {
      // Each pass starts from a new store. The entry is saved before the store is made unwritable,
      // as it could not be saved after that.
      dir->RemoveStore(RootKey::LocalMachine);
      Entry(0x10, -1, "Версия").Save();
      unwritable.make(dir->Store(RootKey::LocalMachine));
      editor = std::make_unique<TCmdSetupDialog>(nullptr);
      // Taken from the tree itself, so the later comparison does not depend on what the editor can
      // read from such a store.
      const QStringList before = Texts(nullptr, Tree());
      QStringList refused;
      bool stayedOpen = false;
      WithDefinition([&] { QTest::mouseClick(Button("Button1"), Qt::LeftButton); },
                     [&](TCmdDefDialog& d) {
                       QTest::keyClicks(W<QLineEdit>(&d, "edName"), "Probe");
                       auto* code = W<QSpinBox>(&d, "edCmd");
                       // Selects the code on offer, so that the digits typed next replace it
                       // instead of joining it.
                       QTest::keyClick(code, Qt::Key_A, Qt::ControlModifier);
                       QTest::keyClicks(code, "33");
                       refused = BoxesDuring([&] {
                         QTest::mouseClick(W<QPushButton>(&d, "Button1"), Qt::LeftButton);
                       });
                       // Noted before WithDefinition cancels the dialog: a refused entry must stay
                       // open with what the user typed.
                       stayedOpen = d.isVisible();
                     },
                     false);
      QCOMPARE(refused.size(), 1);
      // Only the start of the text is compared, up to the reason the sandbox expects for this kind
      // of store; a failure names the kind.
      QVERIFY2(
          refused.at(0).startsWith("critical: Запись не сохранена: " +
                                   QString::fromStdString(dir->Refusal(RootKey::LocalMachine))),
          qPrintable(unwritable.what + (": " + refused.at(0))));
      QVERIFY2(stayedOpen, unwritable.what);
      QCOMPARE(Texts(nullptr, Tree()), before);
      QVERIFY(!Stored("33"));
      editor.reset();
    }
  }

  void editThatCannotBeStoredLeavesTheEntryAsItWas() {
    Entry(0x30, -1, "Отчёт", 3, "Старое").Save();
    editor = std::make_unique<TCmdSetupDialog>(nullptr);
    Tree()->setCurrentItem(Tree()->topLevelItem(0));
    QStringList refused;
    WithDefinition([&] { QTest::mouseClick(Button("Button3"), Qt::LeftButton); },
                   [&](TCmdDefDialog& d) {
                     // The new name could be stored by itself and only the description cannot. The
                     // entry must be refused as a whole, with no half of the edit kept.
                     Type(W<QLineEdit>(&d, "edName"), " новое");
                     auto* memo = W<QPlainTextEdit>(&d, "Memo");
                     QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
                     Type(memo, " 日本");  // Windows-1251 has no such letters
                     refused = BoxesDuring(
                         [&] { QTest::mouseClick(W<QPushButton>(&d, "Button1"), Qt::LeftButton); });
                   },
                   false);
    QCOMPARE(refused.size(), 1);
    QVERIFY(refused.at(0).contains("Windows-1251"));
    QCOMPARE(Tree()->topLevelItem(0)->text(0), QString("30 Отчёт"));
    QCOMPARE(W<QPlainTextEdit>(editor.get(), "Memo")->toPlainText(), QString("Старое"));
    // Opening the entry again shows whether the refused edit left a trace in what the next dialog
    // starts from, which the tree's text alone would not tell.
    QString reopenedName, reopenedDesc;
    WithDefinition([&] { QTest::mouseClick(Button("Button3"), Qt::LeftButton); },
                   [&](TCmdDefDialog& d) {
                     reopenedName = W<QLineEdit>(&d, "edName")->text();
                     reopenedDesc = W<QPlainTextEdit>(&d, "Memo")->toPlainText();
                   },
                   false);
    QCOMPARE(reopenedName, QString("Отчёт"));
    QCOMPARE(reopenedDesc, QString("Старое"));
  }

  void deletionThatCannotBeStoredKeepsTheNode() {
    if (!testing_support::ReadOnlyStoresHold()) {
      QSKIP("this registry deletes keys that their access lists keep from deletion (Wine)");
    }
    Entry(0x20, -1, "Настройки").Save();
    Entry(0x20, 0x01, "Чтение").Save();
    editor = std::make_unique<TCmdSetupDialog>(nullptr);
    // Made read-only after the entries are saved and listed, so the deletion is the first thing to
    // meet the refusal.
    testing_support::ReadOnlyStore().make(dir->Store(RootKey::LocalMachine));
    Tree()->setCurrentItem(Tree()->topLevelItem(0));
    const QStringList boxes =
        BoxesDuring([&] { QTest::mouseClick(Button("Button4"), Qt::LeftButton); });
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.at(0).startsWith("critical: Не удается удалить ветку реестра: "),
             qPrintable(boxes.at(0)));
    QCOMPARE(Texts(nullptr, Tree()), QStringList{"20 Настройки"});
    // A deletion stopped halfway could take the function and leave its command, so the child node
    // and its key are both checked.
    QCOMPARE(Tree()->topLevelItem(0)->childCount(), 1);
    QVERIFY(Stored("20\\01"));
  }

  void deleteTakesTheFunctions() {
    Entry(0x20, -1, "Настройки").Save();
    Entry(0x20, 0x01, "Чтение").Save();
    Entry(0x21, -1, "Другая").Save();
    editor = std::make_unique<TCmdSetupDialog>(nullptr);
    Tree()->setCurrentItem(Tree()->topLevelItem(0));
    // The empty list also says that deletion asks for no confirmation.
    QCOMPARE(BoxesDuring([&] { Button("Button4")->click(); }), QStringList());
    QCOMPARE(Texts(nullptr, Tree()), QStringList{"21 Другая"});
    QVERIFY(!Stored("20"));
    QVERIFY(!Stored("20\\01"));
  }
};

// Supplies main with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in this source and not in a header.
QTEST_MAIN(CatalogueEditorTest)
#include "catalogue_editor_test.moc"
