/*
 * Moves the command catalogue between its store and files, with a preview before an import.
 * ImportCatalogueFile reads and parses the chosen file, compares it with the stored catalogue and
 * hands the difference to the dialog, which lists added and changed entries; Chosen then gives the
 * part to store. ExportCatalogueFile turns the stored catalogue into text for WriteWhole. Write
 * failures are thrown, so the caller must be ready to catch them.
 */
#include "TCatalogueImportDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "error_report.h"
#include "file_text.h"
#include "hex_text.h"
#include "terminal_error.h"
#include "widget_look.h"

namespace zterm {
namespace {

constexpr char kUtf8Filter[] = "Файлы реестра, UTF-8 (*.reg)";
constexpr char kUtf16Filter[] = "Файлы реестра Windows, UTF-16 (*.reg)";
constexpr char kAnyFilter[] = "Все файлы (*)";

QString FromUtf8(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A function is shown under its command's code: "20 / 02 Запись".
QString EntryText(const TCmd& entry) {
  const QString text = FromUtf8(entry.DisplayText());
  return entry.FuncCode < 0 ? text : FromUtf8(StrToHex({entry.CmdCode})) + " / " + text;
}

// Joins the differences with "; ": a ParamLen going from 2 to 4 reads "длина параметров: 2 → 4". A
// description can run over several lines, so just the word is shown for it.
QString ChangeText(const TCmd& stored, const TCmd& incoming) {
  QStringList changes;
  if (stored.Name != incoming.Name) {
    changes << "название: " + FromUtf8(stored.Name) + " → " + FromUtf8(incoming.Name);
  }
  if (stored.ParamLen != incoming.ParamLen) {
    changes << QString("длина параметров: %1 → %2").arg(stored.ParamLen).arg(incoming.ParamLen);
  }
  if (stored.Desc != incoming.Desc) changes << "описание";
  return changes.join("; ");
}

QTreeWidgetItem* Group(QTreeWidget* tree, const QString& caption, std::size_t count) {
  auto* group = new QTreeWidgetItem(tree, {QString("%1 (%2)").arg(caption).arg(count)});
  // Spanning works only on an item already in a tree, hence the parent given at construction.
  group->setFirstColumnSpanned(true);
  return group;
}

void WriteWhole(const QString& path, const std::string& text) {
  QSaveFile file(path);
  const auto size = static_cast<qint64>(text.size());
  // QSaveFile writes to a temporary file and commit() puts it in place, so a failed or short write
  // leaves an existing file as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), size) != size || !file.commit()) {
    // Both values go into one arg() call: chained calls would replace a "%2" that is part of the
    // path.
    throw TTerminalError(
        QString("Не удается записать файл %1: %2").arg(path, file.errorString()).toStdString());
  }
}

// A catalogue file is never larger than the store it goes into may be.
constexpr qint64 kMaxCatalogueFile = qint64{64} << 20;

}  // namespace

// The dialog keeps a reference to diff, not a copy, so diff must outlive it.
TCatalogueImportDialog::TCatalogueImportDialog(QWidget* owner, const CatalogueDiff& diff)
    : QDialog(owner), diff_(diff) {
  setObjectName("TCatalogueImportDialog");
  setWindowTitle("Импорт каталога");
  auto* column = new QVBoxLayout(this);
  column->addWidget(Named(new QLabel(QString("Будет добавлено записей: %1, изменено: %2, "
                                             "совпадает с каталогом: %3.")
                                         .arg(diff.added.size())
                                         .arg(diff.changed.size())
                                         .arg(diff.unchanged)),
                          "lbSummary"));
  tvImport = Named(new QTreeWidget, "tvImport");
  tvImport->setColumnCount(2);
  tvImport->setHeaderLabels({"Запись", "Изменения"});
  tvImport->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  tvImport->setMinimumSize(520, 300);
  if (!diff.added.empty()) {
    QTreeWidgetItem* added = Group(tvImport, "Добавить", diff.added.size());
    for (const TCmd& entry : diff.added) new QTreeWidgetItem(added, {EntryText(entry)});
  }
  if (!diff.changed.empty()) {
    QTreeWidgetItem* changed = Group(tvImport, "Изменить", diff.changed.size());
    for (const auto& [stored, incoming] : diff.changed) {
      new QTreeWidgetItem(changed, {EntryText(stored), ChangeText(stored, incoming)});
    }
  }
  tvImport->expandAll();
  column->addWidget(tvImport);
  // Without changed entries there is no box and cbReplace stays null, which Chosen has to test
  // for.
  if (!diff.changed.empty()) {
    cbReplace = Named(new QCheckBox("Заменить изменённые записи записями из файла"), "cbReplace");
    cbReplace->setChecked(true);
    column->addWidget(cbReplace);
  }
  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = buttons->addButton("Импортировать", QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  ok->setObjectName("Button1");
  cancel->setObjectName("Button2");
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
}

// Works on a copy, so the previewed diff stays whole. With 3 added and 2 changed entries and the
// box unticked, the result has 3 added and none changed.
CatalogueDiff TCatalogueImportDialog::Chosen() const {
  CatalogueDiff chosen = diff_;
  if (cbReplace && !cbReplace->isChecked()) chosen.changed.clear();
  return chosen;
}

bool ImportCatalogueFile(QWidget* owner) {
  QFileDialog ask(owner, "Импорт каталога команд", QString(),
                  QStringList{kUtf8Filter, kAnyFilter}.join(";;"));
  ask.setAcceptMode(QFileDialog::AcceptOpen);
  ask.setFileMode(QFileDialog::ExistingFile);
  if (ask.exec() != QDialog::Accepted) return false;
  // The limit passed is 64 << 20 = 67,108,864 bytes.
  const std::string file = ReadWholeFile(ChosenFile(ask), kMaxCatalogueFile);
  // The whole file is read and checked before anything is compared or
  // stored: a file refused halfway leaves the catalogue as it was.
  const CatalogueDiff diff = DiffCatalogue(StoredCatalogue(), ParseCatalogueFile(file));
  if (diff.added.empty() && diff.changed.empty()) {
    ShowMessage(owner, QString("Каталог уже содержит все записи файла (%1).").arg(diff.unchanged));
    return false;
  }
  TCatalogueImportDialog preview(owner, diff);
  if (preview.exec() != QDialog::Accepted) return false;
  const CatalogueDiff chosen = preview.Chosen();
  // Reached with nothing left when the file only changes entries and the user unticks the box;
  // false spares the caller a reload.
  if (chosen.added.empty() && chosen.changed.empty()) return false;
  ImportCatalogue(chosen, !chosen.changed.empty());
  return true;
}

void ExportCatalogueFile(QWidget* owner) {
  QFileDialog ask(owner, "Экспорт каталога команд", "commands.reg",
                  QStringList{kUtf8Filter, kUtf16Filter, kAnyFilter}.join(";;"));
  ask.setAcceptMode(QFileDialog::AcceptSave);
  ask.setDefaultSuffix("reg");
  if (ask.exec() != QDialog::Accepted) return;
  // The selected filter's text decides the encoding, so the same constant must be offered above
  // and compared here. "Все файлы" gives UTF-8.
  const FileEncoding encoding =
      ask.selectedNameFilter() == kUtf16Filter ? FileEncoding::Utf16 : FileEncoding::Utf8;
  // The text is complete before WriteWhole opens the file, so an error while building it never
  // touches the target.
  WriteWhole(ChosenFile(ask), CatalogueFileText(StoredCatalogue(), encoding));
}

}  // namespace zterm
