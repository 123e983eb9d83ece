#include <QLineEdit>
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
#include "registry.h"
#include "temp_dir.h"

using namespace zterm;
using testing_support::BoxesDuring;
using testing_support::Entry;

namespace {

// Runs step on the definition dialog once action has shown it, then closes
// it with Ok (or Cancel). Boxes that step expects it catches itself.
void WithDefinition(const std::function<void()>& action,
                    const std::function<void(TCmdDefDialog&)>& step, bool ok = true) {
  bool done = false;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<TCmdDefDialog*>(QApplication::activeModalWidget());
    if (!dialog || done) return;
    done = true;
    step(*dialog);
    dialog->done(ok ? QDialog::Accepted : QDialog::Rejected);
  });
  poll.start();
  action();
}

QStringList Texts(QTreeWidgetItem* parent, QTreeWidget* tree) {
  QStringList out;
  const int n = parent ? parent->childCount() : tree->topLevelItemCount();
  for (int i = 0; i < n; ++i) out << (parent ? parent->child(i) : tree->topLevelItem(i))->text(0);
  return out;
}

bool Stored(const std::string& path) {
  return SystemRegistry().KeyExists(RootKey::LocalMachine, "Software\\Zorvan\\Commands\\" + path);
}

}  // namespace

class CatalogueEditorTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<testing_support::TempDir> dir;
  std::unique_ptr<TCmdSetupDialog> editor;

  template <typename T>
  T* W(QWidget* w, const char* name) {
    return testing_support::Control<T>(w, name);
  }
  QTreeWidget* Tree() { return W<QTreeWidget>(editor.get(), "Tree"); }
  QPushButton* Button(const char* name) { return W<QPushButton>(editor.get(), name); }

 private slots:
  void init() {
    dir = std::make_unique<testing_support::TempDir>();
    qputenv("ZORVAN_MACHINE_STORE", QByteArray::fromStdString(dir->File("HKLM.reg")));
    qputenv("ZORVAN_USER_STORE", QByteArray::fromStdString(dir->File("HKCU.reg")));
  }

  void cleanup() {
    editor.reset();
    dir.reset();
  }

  void emptyCatalogue() {
    editor = std::make_unique<TCmdSetupDialog>(nullptr);
    QCOMPARE(Tree()->topLevelItemCount(), 0);
    QVERIFY(Button("Button1")->isEnabled());
    QVERIFY(!Button("Button2")->isEnabled());
    QVERIFY(!Button("Button3")->isEnabled());
    QVERIFY(!Button("Button4")->isEnabled());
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
                     colour = W<QSpinBox>(&d, "edCmd")->palette().color(QPalette::Text);
                     QVERIFY(!W<QSpinBox>(&d, "edFunc")->isEnabled());
                     refused = BoxesDuring([&] { d.done(QDialog::Accepted); });
                     W<QSpinBox>(&d, "edCmd")->setValue(0x0B);
                   });
    QCOMPARE(colour, QColor(Qt::red));
    QCOMPARE(refused, QStringList{"critical: Недопустимый код команды."});
    QCOMPARE(Texts(nullptr, Tree()), (QStringList{"0A Статус", "0B Новая"}));
    QVERIFY(Stored("0B"));
  }

  void nameIsRequired() {
    editor = std::make_unique<TCmdSetupDialog>(nullptr);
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
    QTreeWidgetItem* command = Tree()->topLevelItem(0);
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
    stored.LoadCmd(0x30);
    QCOMPARE(stored.Name, std::string("Сводка"));
    QCOMPARE(stored.ParamLen, 3);
    QCOMPARE(stored.Desc, std::string("Старое"));
  }

  void deleteTakesTheFunctions() {
    Entry(0x20, -1, "Настройки").Save();
    Entry(0x20, 0x01, "Чтение").Save();
    Entry(0x21, -1, "Другая").Save();
    editor = std::make_unique<TCmdSetupDialog>(nullptr);
    Tree()->setCurrentItem(Tree()->topLevelItem(0));
    QCOMPARE(BoxesDuring([&] { Button("Button4")->click(); }), QStringList());
    QCOMPARE(Texts(nullptr, Tree()), QStringList{"21 Другая"});
    QVERIFY(!Stored("20"));
    QVERIFY(!Stored("20\\01"));
  }
};

QTEST_MAIN(CatalogueEditorTest)
#include "catalogue_editor_test.moc"
