// A layout made in the catalogue editor by keyboard and mouse, exported,
// imported into another store, and the same answer read by it in the main
// window (its parameters by field, the history, the decoder, the CSV), by zorvan and by
// the Python module.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "TCatalogueImportDialog.h"
#include "TCmdDefDialog.h"
#include "TCmdSetupDialog.h"
#include "THistoryModel.h"
#include "THistoryPanel.h"
#include "TMainWindow.h"
#include "catalogue_file.h"
#include "command_catalogue.h"
#include "qt_boxes.h"
#include "qt_modal_steps.h"
#include "qt_widgets.h"
#include "reg_helpers.h"
#include "simulator.h"
#include "terminal_sandbox.h"
#include "tool_process.h"

using namespace zterm;
using testing_support::Answering;
using testing_support::Control;
using testing_support::FileNamed;
using testing_support::Step;

namespace {

// Each character as the keyboard sends it, Cyrillic too.
void Keys(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(widget, c.toLatin1());
    } else {
      QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), {});
    }
  }
}

// Keys as typed, each to the widget that has the focus then: a cell's
// editor opens with the first key and Tab moves on to the next cell.
void Type(const QString& keys) {
  for (const QChar c : keys) {
    QTRY_VERIFY(QApplication::focusWidget());
    QWidget* focus = QApplication::focusWidget();
    if (c == '\t') {
      QTest::keyClick(focus, Qt::Key_Tab);
    } else if (c == '\n') {
      QTest::keyClick(focus, Qt::Key_Return);
      // The cell takes what was typed once the events queued meanwhile ran.
      QTest::qWait(20);
    } else {
      Keys(focus, QString(c));
    }
  }
}

void ClickCell(QTableWidget* table, int row, int column) {
  const QRect cell = table->visualRect(table->model()->index(row, column));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
}

// The editor's new-command dialog, filled as a user fills it: the name,
// the code, the parameter length, the two layouts in their tables, and an
// example answer, whose fields show before "Ok".
Step DefineCommand(QString* exampleShown) {
  return [exampleShown](QWidget* modal) {
    auto* dialog = dynamic_cast<TCmdDefDialog*>(modal);
    QVERIFY(dialog);
    Keys(Control<QLineEdit>(dialog, "edName"), "Замер");
    auto* code = Control<QWidget>(dialog, "edCmd");
    code->setFocus();
    QTest::keyClick(code, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(code, "31");
    auto* length = Control<QWidget>(dialog, "edParamLen");
    length->setFocus();
    QTest::keyClick(length, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(length, "3");

    auto* params = Control<QTableWidget>(Control<QGroupBox>(dialog, "gbParamFields"), "tblFields");
    ClickCell(params, 0, 0);
    Type("ch\tu8\t\t\t");
    ClickCell(params, 1, 0);
    Type("limit\ti16be\n");
    auto* answer = Control<QTableWidget>(Control<QGroupBox>(dialog, "gbAnswerFields"), "tblFields");
    ClickCell(answer, 0, 0);
    Type("mode\tu8\t\t0=off, 1=on\n");
    ClickCell(answer, 1, 0);
    Type("rows\trepeat\t*\tid: u8; v: i16be\n");
    auto* answerBox = Control<QGroupBox>(dialog, "gbAnswerFields");
    QCOMPARE(Control<QLineEdit>(answerBox, "edLayout")->text(),
             QString("mode: u8{0=off, 1=on}; rows: repeat[*]{id: u8; v: i16be}"));
    QTest::keyClicks(Control<QLineEdit>(answerBox, "edExample"), "01 07 FF FE");
    *exampleShown = Control<QPlainTextEdit>(answerBox, "memoFields")->toPlainText();
    QTest::mouseClick(Control<QPushButton>(dialog, "Button1"), Qt::LeftButton);
  };
}

}  // namespace

class FieldLayoutsTest : public QObject {
  Q_OBJECT

 private slots:
  void aLayoutMadeInTheEditorReadsTheSameEverywhere() {
    auto first = std::make_unique<testing_support::TerminalSandbox>();
    const QString file = QString::fromStdString(first->File("commands.reg"));
    {
      TCmdSetupDialog editor(nullptr);
      editor.show();
      QString example;
      Answering(
          [&] { QTest::mouseClick(Control<QPushButton>(&editor, "Button1"), Qt::LeftButton); },
          {DefineCommand(&example)});
      QCOMPARE(example, QString("mode = on (1)\nrows[0].id = 7\nrows[0].v = -2"));
      Answering(
          [&] { QTest::mouseClick(Control<QPushButton>(&editor, "btnExport"), Qt::LeftButton); },
          {FileNamed(file)});
    }
    const Catalogue made = StoredCatalogue();
    QCOMPARE(made.size(), std::size_t{1});
    QCOMPARE(made[0].ParamFields, std::string("ch: u8; limit: i16be"));

    // Another machine: its own stores, the file imported through the editor.
    testing_support::TerminalSandbox second;
    std::filesystem::create_directory(second.File("ports"));
    std::filesystem::copy_file(first->File("commands.reg"), second.File("commands.reg"));
    first.reset();
    {
      TCmdSetupDialog editor(nullptr);
      editor.show();
      Answering(
          [&] { QTest::mouseClick(Control<QPushButton>(&editor, "btnImport"), Qt::LeftButton); },
          {FileNamed(QString::fromStdString(second.File("commands.reg"))), [](QWidget* modal) {
             auto* preview = dynamic_cast<TCatalogueImportDialog*>(modal);
             QVERIFY(preview);
             QTest::mouseClick(Control<QPushButton>(preview, "Button1"), Qt::LeftButton);
           }});
    }
    QVERIFY(StoredCatalogue() == made);

    // The main window: the parameters by field, the answer by field.
    std::ofstream(second.File("scenario")) << "31 data 01 07 FF FE 08 00 05\n";
    testing_support::Simulator reader(
        {"--com", "3", "--link-dir", second.File("ports"), "--scenario", second.File("scenario")});
    testing_support::UseStoredPort(3);
    TMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    testing_support::ChooseText(Control<QComboBox>(&window, "edCommand"), "31 Замер");
    auto* ch = Control<QLineEdit>(&window, "field:ch");
    QTest::mouseClick(ch, Qt::LeftButton);
    QTest::keyClicks(ch, "5");
    auto* limit = Control<QLineEdit>(&window, "field:limit");
    QTest::mouseClick(limit, Qt::LeftButton);
    QTest::keyClicks(limit, "-300");
    QCOMPARE(Control<QLineEdit>(&window, "edParams")->text(), QString("05 FE D4"));
    QCOMPARE(testing_support::BoxesDuring([&] { QTest::keyClick(&window, Qt::Key_F8); }),
             QStringList());
    QAbstractItemModel* history = Control<QTableView>(&window, "tvHistory")->model();
    QCOMPARE(history->headerData(8, Qt::Horizontal).toString(), QString("Поля"));
    QCOMPARE(history->index(0, 8).data().toString(),
             QString("mode = on (1); rows[0].id = 7; rows[0].v = -2; rows[1].id = 8; "
                     "rows[1].v = 5"));
    // The decoder: the request's parameters and the answer's fields under
    // their data.
    auto* decoder = Control<QTreeWidget>(&window, "tvDecoder");
    QStringList shown;
    for (QTreeWidgetItem* item : decoder->findItems("", Qt::MatchContains | Qt::MatchRecursive)) {
      if (item->parent() && item->parent()->parent()) {
        shown << item->text(0) + " " + item->text(1) + " " + item->text(2);
      }
    }
    QCOMPARE(shown, (QStringList{"ch 05 5", "limit FE D4 -300", "mode 01 on (1)", "rows[0].id 07 7",
                                 "rows[0].v FF FE -2", "rows[1].id 08 8", "rows[1].v 00 05 5"}));
    const auto* model = dynamic_cast<const THistoryModel*>(history);
    QVERIFY(model);
    const QStringList csv = QString::fromUtf8(model->Csv(true)).split("\r\n");
    QVERIFY2(csv[0].endsWith(",mode,rows[0].id,rows[0].v,rows[1].id,rows[1].v"),
             qPrintable(csv[0]));
    QVERIFY2(csv[1].endsWith(",on (1),7,-2,8,5"), qPrintable(csv[1]));
    QVERIFY(!QString::fromUtf8(model->Csv()).contains("rows[0].id"));

    // The command line and the Python module, on the same store.
    const testing_support::ProcessResult io = testing_support::RunProcess(
        ZORVAN_PATH, {"--json", "io", "--com", "3", "01", "Замер", "ch=5", "limit=-300"});
    QCOMPARE(io.status, 0);
    const auto ioJson = nlohmann::json::parse(io.out);
    QCOMPARE(QString::fromStdString(ioJson["data_sent"]), QString("05 FE D4"));
    const auto want = nlohmann::json::parse(
        R"({"mode": {"value": 1, "name": "on"}, "rows": [{"id": 7, "v": -2}, {"id": 8, "v": 5}]})");
    QVERIFY2(ioJson["fields"] == want, ioJson.dump().c_str());
    QVERIFY(!ioJson.contains("fields_error") && !ioJson.contains("fields_rest"));
    const testing_support::ProcessResult python = testing_support::RunProcess(
        ZORVAN_PYTHON,
        {"-c",
         "import json, ostrel232; f = ostrel232.decode_fields(bytes.fromhex('01 07 FF FE 08 00 "
         "05'), 0x31); print(json.dumps({'fields': f, 'rest': f.rest.hex()}))"},
        [] {
          setenv("PYTHONPATH", ZORVAN_PYTHON_MODULE, 1);
          setenv("OSTREL232_LIBRARY", OSTREL232_LIBRARY_PATH, 1);
          setenv("ZORVAN_TOOL", ZORVAN_PATH, 1);
        });
    QCOMPARE(python.status, 0);
    const auto pyJson = nlohmann::json::parse(python.out);
    QVERIFY2(pyJson["fields"] == want, python.out.c_str());
    QCOMPARE(QString::fromStdString(pyJson["rest"]), QString(""));
  }

  // "Ok" refuses a layout that disagrees with the parameter length, and
  // the dialog stays open with what was typed.
  void aParamLayoutOfAnotherLengthIsRefused() {
    testing_support::TerminalSandbox sandbox;
    TCmdSetupDialog editor(nullptr);
    editor.show();
    QStringList boxes;
    Answering([&] { QTest::mouseClick(Control<QPushButton>(&editor, "Button1"), Qt::LeftButton); },
              {[&](QWidget* modal) {
                auto* dialog = dynamic_cast<TCmdDefDialog*>(modal);
                QVERIFY(dialog);
                Keys(Control<QLineEdit>(dialog, "edName"), "Длинный");
                auto* params = Control<QGroupBox>(dialog, "gbParamFields");
                QTest::keyClicks(Control<QLineEdit>(params, "edLayout"), "a: u32le");
                QCOMPARE(Control<QPlainTextEdit>(params, "memoFields")->toPlainText(),
                         QString("Разметка параметров занимает 4 байт, а длина параметров — 0."));
                QCOMPARE(Control<QTableWidget>(params, "tblFields")->item(0, 1)->text(),
                         QString("u32le"));
                boxes = testing_support::BoxesDuring([&] {
                  QTest::mouseClick(Control<QPushButton>(dialog, "Button1"), Qt::LeftButton);
                });
                QVERIFY(dialog->isVisible());
                QTest::mouseClick(Control<QPushButton>(dialog, "Button2"), Qt::LeftButton);
              }});
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].contains("Разметка параметров занимает 4 байт, а длина параметров — 0."),
             qPrintable(boxes[0]));
    QVERIFY(StoredCatalogue().empty());
  }

  // A 4-byte number's "№" takes the helper window's serial number as it
  // stands, typed or stepped there while the window is open: the store
  // holds the number the window had when it last closed, and a reader
  // given that one would share its number with the one before.
  void theSerialButtonTakesTheHelpersNumberAsItStands() {
    testing_support::TerminalSandbox sandbox;
    WriteRegInt(RootKey::CurrentUser, "Software\\Tullo\\Z_Term", "Serial1", 7);
    TCmd entry;
    entry.CmdCode = 0x32;
    entry.FuncCode = -1;
    entry.Name = "Номер";
    entry.ParamLen = 4;
    entry.ParamFields = "serial: u32be";
    entry.Save();
    TMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    testing_support::ChooseText(Control<QComboBox>(&window, "edCommand"), "32 Номер");
    QTest::mouseClick(Control<QPushButton>(&window, "btnShowParams"), Qt::LeftButton);
    auto* helper = Control<QWidget>(&window, "TStdParamsWindow");
    QTRY_VERIFY(helper->isVisible());
    auto* number = Control<QLineEdit>(helper, "edDec");
    QTest::mouseClick(number, Qt::LeftButton);
    QTest::keyClick(number, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(number, "123456");
    auto* fill = Control<QWidget>(&window, "fill:serial");
    QTest::mouseClick(fill, Qt::LeftButton);
    QCOMPARE(Control<QLineEdit>(&window, "field:serial")->text(), QString("123456"));
    QCOMPARE(Control<QLineEdit>(&window, "edParams")->text(), QString("00 01 E2 40"));
    QTest::mouseClick(Control<QPushButton>(helper, "btnInc"), Qt::LeftButton);
    QTest::mouseClick(fill, Qt::LeftButton);
    QCOMPARE(Control<QLineEdit>(&window, "edParams")->text(), QString("00 01 E2 41"));
    helper->close();
  }
};

QTEST_MAIN(FieldLayoutsTest)
#include "field_layouts_test.moc"
