#pragma once

#include <QDialog>

#include "catalogue_file.h"

class QCheckBox;
class QTreeWidget;

namespace zterm {

// "Импорт каталога": what a catalogue file would add to the catalogue and
// what it would change, shown before anything is stored. "Импортировать"
// takes it; whether changed entries are replaced is the user's choice.
class TCatalogueImportDialog : public QDialog {
 public:
  TCatalogueImportDialog(QWidget* owner, const CatalogueDiff& diff);

  // The change the user chose: the added entries, and the changed ones
  // unless he chose to keep the stored ones.
  CatalogueDiff Chosen() const;

 private:
  const CatalogueDiff& diff_;
  QTreeWidget* tvImport;
  QCheckBox* cbReplace = nullptr;
};

// "Импорт..." of the catalogue editor: asks for a file, reads it, shows
// what it brings and stores it as one change. True when the store changed.
// Throws the terminal's error when the file cannot be read or taken.
bool ImportCatalogueFile(QWidget* owner);

// "Экспорт...": writes the stored catalogue to a file the user names, in
// UTF-8 or as Windows writes it (UTF-16), whole or not at all.
void ExportCatalogueFile(QWidget* owner);

}  // namespace zterm
