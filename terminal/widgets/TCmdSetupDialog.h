#pragma once

#include <QDialog>
#include <optional>

#include "command_catalogue.h"

class QAction;
class QPlainTextEdit;
class QScrollArea;
class QTreeWidget;
class QTreeWidgetItem;

namespace zterm {

// "Настройка команд": the catalogue as a sorted two-level tree whose nodes
// own their entries, the description of the selected one, and the actions
// new command, new function, edit and delete, and the import and export of
// catalogue files. Every change is stored at once; closing stores nothing.
class TCmdSetupDialog : public QDialog {
 public:
  explicit TCmdSetupDialog(QWidget* owner);
  ~TCmdSetupDialog() override;

  // Shown in the centre of the screen, not over its owner.
  void setVisible(bool visible) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void FormCreate();
  void TreeChange();
  void TreeDblClick();
  void UpdateActions();
  void actNewCmdExecute();
  void actNewFuncExecute();
  void actEditExecute();
  void actDeleteExecute();
  void actImportExecute();
  // The tree built anew from the store, the node of these codes selected
  // again where it is still there (its command where it is not).
  void ReloadTree(std::optional<std::uint8_t> command, std::optional<std::uint8_t> function);
  // After a definition dialog that found the catalogue changed.
  void ReloadAfter(const class TCmdDefDialog& dialog, QTreeWidgetItem* near);

  QScrollArea* FArea;
  QTreeWidget* Tree;
  QPlainTextEdit* Memo;
  QAction* actNewCmd;
  QAction* actNewFunc;
  QAction* actEdit;
  QAction* actDelete;
  QAction* actImport;
  QAction* actExport;
};

}  // namespace zterm
