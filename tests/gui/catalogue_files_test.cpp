// "Импорт..." and "Экспорт..." of the catalogue editor, driven through its
// buttons and the file dialogs as a user drives them.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "TCatalogueImportDialog.h"
#include "TCmdSetupDialog.h"
#include "catalogue_entries.h"
#include "catalogue_file.h"
#include "fifo.h"
#include "qt_modal_steps.h"
#include "qt_widgets.h"
#include "temp_dir.h"
#include "terminal_sandbox.h"
#include "unwritable_stores.h"

using namespace zterm;
using testing_support::Answering;
using testing_support::Control;
using testing_support::Entry;
using testing_support::FileNamed;
using testing_support::MessageSaid;
using testing_support::Step;
using testing_support::Unexpected;
using namespace std::chrono_literals;

namespace {

QStringList Lines(const QTreeWidget* tree) {
  QStringList lines;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* group = tree->topLevelItem(i);
    lines << group->text(0);
    for (int j = 0; j < group->childCount(); ++j) {
      const QTreeWidgetItem* item = group->child(j);
      lines << "  " + item->text(0) + (item->text(1).isEmpty() ? "" : " | " + item->text(1));
    }
  }
  return lines;
}

// The preview as shown, then "Импортировать" (or Cancel); keep unticks
// "replace" first.
Step Preview(QStringList* shown, bool take, bool keepStored = false) {
  return [=](QWidget* modal) {
    auto* dialog = dynamic_cast<TCatalogueImportDialog*>(modal);
    if (!dialog) return Unexpected(modal);
    *shown << Control<QLabel>(dialog, "lbSummary")->text();
    *shown << Lines(Control<QTreeWidget>(dialog, "tvImport"));
    if (keepStored) QTest::mouseClick(Control<QCheckBox>(dialog, "cbReplace"), Qt::LeftButton);
    QTest::mouseClick(Control<QPushButton>(dialog, take ? "Button1" : "Button2"), Qt::LeftButton);
  };
}

}  // namespace

class CatalogueFilesTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<testing_support::TerminalSandbox> dir;
  std::unique_ptr<TCmdSetupDialog> editor;

  QString File(const char* name) const { return QString::fromStdString(dir->File(name)); }
  QPushButton* Button(const char* name) { return Control<QPushButton>(editor.get(), name); }
  QStringList TreeTexts() {
    QStringList texts;
    auto* tree = Control<QTreeWidget>(editor.get(), "Tree");
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      texts << tree->topLevelItem(i)->text(0);
      for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j) {
        texts << "  " + tree->topLevelItem(i)->child(j)->text(0);
      }
    }
    return texts;
  }
  void Open() {
    editor = std::make_unique<TCmdSetupDialog>(nullptr);
    editor->show();
  }

 private slots:
  void init() { dir = std::make_unique<testing_support::TerminalSandbox>(); }

  void cleanup() {
    editor.reset();
    dir.reset();
  }

  // Exported in UTF-8 and as Windows writes it, then imported into an
  // empty catalogue: the same entries come back.
  void exportAndImportRoundTrip_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("UTF-8") << "Файлы реестра, UTF-8 (*.reg)" << QByteArray("Windows Registry");
    QTest::newRow("UTF-16") << "Файлы реестра Windows, UTF-16 (*.reg)" << QByteArray("\xFF\xFE");
  }

  void exportAndImportRoundTrip() {
    QFETCH(QString, filter);
    QFETCH(QByteArray, start);
    Entry(0x10, -1, "Версия", 0, "Строка \"в кавычках\"\r\nи вторая").Save();
    Entry(0x20, -1, "Настройки", 0).Save();
    Entry(0x20, 0x01, "Чтение", 0).Save();
    Entry(0x20, 0x02, "Запись", 2, "Два байта").Save();
    const Catalogue before = StoredCatalogue();
    Open();
    Answering([&] { QTest::mouseClick(Button("btnExport"), Qt::LeftButton); },
              {FileNamed(File("commands"), filter)});
    const std::string written = testing_support::ReadFile(dir->File("commands.reg"));
    QVERIFY(QByteArray::fromStdString(written).startsWith(start));

    editor.reset();
    dir->RemoveStore(RootKey::LocalMachine);
    Open();
    QVERIFY(TreeTexts().isEmpty());
    QStringList shown;
    Answering([&] { QTest::mouseClick(Button("btnImport"), Qt::LeftButton); },
              {FileNamed(File("commands.reg")), Preview(&shown, true)});
    QCOMPARE(shown,
             (QStringList{"Будет добавлено записей: 4, изменено: 0, совпадает с каталогом: 0.",
                          "Добавить (4)", "  10 Версия", "  20 Настройки", "  20 / 01 Чтение",
                          "  20 / 02 Запись"}));
    QVERIFY(StoredCatalogue() == before);
    QCOMPARE(TreeTexts(), (QStringList{"10 Версия", "20 Настройки", "  01 Чтение", "  02 Запись"}));
  }

  // The preview names what is added and what changes; Cancel stores
  // nothing, and keeping the stored entries adds only the new ones.
  void importShowsWhatItAddsAndChangesFirst() {
    Entry(0x10, -1, "Версия ПО", 2, "Новое описание").Save();
    Entry(0x30, -1, "Отчёт", 3).Save();
    std::ofstream(dir->File("incoming.reg"), std::ios::binary)
        << CatalogueFileText(StoredCatalogue(), FileEncoding::Utf8);
    dir->RemoveStore(RootKey::LocalMachine);
    Entry(0x10, -1, "Версия", 0).Save();
    const std::string store = dir->StoreText(RootKey::LocalMachine);
    Open();

    QStringList shown;
    Answering([&] { QTest::mouseClick(Button("btnImport"), Qt::LeftButton); },
              {FileNamed(File("incoming.reg")), Preview(&shown, false)});
    QCOMPARE(shown,
             (QStringList{"Будет добавлено записей: 1, изменено: 1, совпадает с каталогом: 0.",
                          "Добавить (1)", "  30 Отчёт", "Изменить (1)",
                          "  10 Версия | название: Версия → Версия ПО; длина параметров: 0 → 2; "
                          "описание"}));
    QCOMPARE(dir->StoreText(RootKey::LocalMachine), store);

    shown.clear();
    Answering([&] { QTest::mouseClick(Button("btnImport"), Qt::LeftButton); },
              {FileNamed(File("incoming.reg")), Preview(&shown, true, true)});
    QCOMPARE(TreeTexts(), (QStringList{"10 Версия", "30 Отчёт"}));

    QString said;
    Answering([&] { QTest::mouseClick(Button("btnImport"), Qt::LeftButton); },
              {FileNamed(File("incoming.reg")), Preview(&shown, true)});
    QCOMPARE(TreeTexts(), (QStringList{"10 Версия ПО", "30 Отчёт"}));
    Answering([&] { QTest::mouseClick(Button("btnImport"), Qt::LeftButton); },
              {FileNamed(File("incoming.reg")), MessageSaid(&said)});
    QCOMPARE(said, QString("Каталог уже содержит все записи файла (2)."));
  }

  // A file that goes wrong after good entries is refused whole: the
  // catalogue and the tree stay as they were, and the user is told why.
  void anImportRefusedHalfwayChangesNothing() {
    Entry(0x10, -1, "Версия", 0).Save();
    const std::string store = dir->StoreText(RootKey::LocalMachine);
    std::ofstream(dir->File("broken.reg"), std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\20]\r\n"
           "\"Name\"=\"Настройки\"\r\n\"ParamLen\"=dword:00000000\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\20\\01]\r\n"
           "\"Name\"=\"Чтение\"\r\n\"ParamLen\"=dword:00000000\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\2X]\r\n"
           "\"Name\"=\"Сломанная\"\r\n\"ParamLen\"=dword:00000000\r\n";
    Open();
    QString said;
    Answering([&] { QTest::mouseClick(Button("btnImport"), Qt::LeftButton); },
              {FileNamed(File("broken.reg")), MessageSaid(&said)});
    QVERIFY2(said.contains("2X"), qPrintable(said));
    QCOMPARE(dir->StoreText(RootKey::LocalMachine), store);
    QCOMPARE(TreeTexts(), QStringList{"10 Версия"});
  }

  // Only a regular file of a catalogue's size is read: a FIFO picked in
  // the file dialog would hold the window for good (unless someone writes
  // to it: the writer below ends such a wait after two seconds), a huge
  // file would take seconds and its size in memory. Both are refused at
  // once, saying why, and the catalogue stays as it was.
  void whatCannotBeACatalogueIsNotRead_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    if (testing_support::kFilesCanBeFifos) {
      QTest::newRow("FIFO") << "fifo"
                            << "это не обычный файл.";
    }
    QTest::newRow("65 MiB") << "huge"
                            << "файл больше 64 МиБ.";
  }

  void whatCannotBeACatalogueIsNotRead() {
    QFETCH(QString, kind);
    QFETCH(QString, why);
    Entry(0x10, -1, "Версия", 0).Save();
    const std::string store = dir->StoreText(RootKey::LocalMachine);
    const std::string path = dir->File("picked.reg");
    std::atomic<bool> done{false};
    std::thread writer;
    if (kind == "fifo") {
      QVERIFY(testing_support::MakeFifo(path));
      writer = std::thread([&] {
        for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(10ms);
        testing_support::KnockOnFifo(path);
      });
    } else {
      std::ofstream(path, std::ios::binary) << "Windows Registry Editor Version 5.00\r\n";
      std::filesystem::resize_file(path, (std::uintmax_t{64} << 20) + 1);
    }
    Open();
    QString said;
    QElapsedTimer took;
    took.start();
    Answering([&] { QTest::mouseClick(Button("btnImport"), Qt::LeftButton); },
              {FileNamed(QString::fromStdString(path)), MessageSaid(&said)});
    done = true;
    if (writer.joinable()) writer.join();
    QCOMPARE(said, "Не удается прочитать файл " + QString::fromStdString(path) + ": " + why);
    QVERIFY2(took.elapsed() < 1500, "the file was read before it was refused");
    QCOMPARE(dir->StoreText(RootKey::LocalMachine), store);
    QCOMPARE(TreeTexts(), QStringList{"10 Версия"});
  }

  // A store that refuses the change: nothing of the import is kept.
  void anImportTheStoreRefusesChangesNothing() {
    Entry(0x10, -1, "Версия", 0).Save();
    std::ofstream(dir->File("incoming.reg"), std::ios::binary) << CatalogueFileText(
        {Entry(0x20, -1, "Настройки"), Entry(0x30, -1, "Отчёт")}, FileEncoding::Utf8);
    Open();
    // The store becomes one no change can be stored in (on Linux a file
    // that cannot be parsed: it is never overwritten).
    testing_support::UnwritableStores().front().make(dir->Store(RootKey::LocalMachine));
    const std::string store = dir->StoreText(RootKey::LocalMachine);
    QString said;
    QStringList shown;
    Answering([&] { QTest::mouseClick(Button("btnImport"), Qt::LeftButton); },
              {FileNamed(File("incoming.reg")), Preview(&shown, true), MessageSaid(&said)});
    QVERIFY2(said.startsWith("Каталог не изменён"), qPrintable(said));
    QCOMPARE(dir->StoreText(RootKey::LocalMachine), store);
    QCOMPARE(TreeTexts(), QStringList{"10 Версия"});
  }
};

QTEST_MAIN(CatalogueFilesTest)
#include "catalogue_files_test.moc"
