#pragma once

#include <QDialog>

#include "command_catalogue.h"

class QAction;
class QPlainTextEdit;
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
