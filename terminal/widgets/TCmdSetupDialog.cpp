#include "TCmdSetupDialog.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "TCatalogueImportDialog.h"
#include "TCmdDefDialog.h"
#include "error_report.h"
#include "screen_room.h"
#include "widget_look.h"

namespace zterm {
namespace {

// A tree node that owns its catalogue entry: the entry goes with the node.
class TCmdNode : public QTreeWidgetItem {
 public:
  static constexpr int kType = QTreeWidgetItem::UserType;

  explicit TCmdNode(std::unique_ptr<TCmd> entry)
      : QTreeWidgetItem(kType), entry_(std::move(entry)) {
    Refresh();
  }
  TCmd* Entry() const { return entry_.get(); }
  void Refresh() {
    text_ = QString::fromStdString(entry_->DisplayText());
    setText(0, text_);
  }

  // The order the tree sorts by, the base class's (the texts' UTF-16 code
  // units), but without making a QVariant of each side: sorting the 65,792
  // nodes of a full catalogue did that a million times, which took half as
  // long as making them.
  bool operator<(const QTreeWidgetItem& other) const override {
    if (other.type() != kType) return QTreeWidgetItem::operator<(other);
    return text_ < static_cast<const TCmdNode&>(other).text_;
  }

 private:
  std::unique_ptr<TCmd> entry_;
  QString text_;  // the node's text, shared with the item's own copy
};

TCmd* EntryOf(QTreeWidgetItem* item) {
  auto* node = dynamic_cast<TCmdNode*>(item);
  return node ? node->Entry() : nullptr;
}

QPushButton* ButtonFor(QAction* action, const char* name) {
  auto* button = new QPushButton(action->text());
  button->setObjectName(name);
  button->setFixedSize(110, 25);
  QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
  QObject::connect(action, &QAction::changed, button,
                   [button, action] { button->setEnabled(action->isEnabled()); });
  return button;
}

}  // namespace

TCmdSetupDialog::TCmdSetupDialog(QWidget* owner) : QDialog(owner) {
  setObjectName("TCmdSetupDialog");
  setWindowTitle("Настройка команд");
  // Everything scrolls where the screen is too small for the editor.
  auto* contents = new QWidget;
  auto* column = new QVBoxLayout(contents);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSizeConstraint(QLayout::SetFixedSize);
  FArea = ScrollingArea(contents);
  (new QVBoxLayout(this))->addWidget(FArea);
  KeepOnScreenWhenShown(this);
  auto* top = new QHBoxLayout;
  Tree = new QTreeWidget;
  Tree->setObjectName("Tree");
  Tree->setHeaderHidden(true);
  Tree->setIndentation(19);
  Tree->setMinimumSize(370, 260);
  Tree->setSortingEnabled(true);
  Tree->sortByColumn(0, Qt::AscendingOrder);
  top->addWidget(Tree);
  auto* buttons = new QVBoxLayout;
  actNewCmd = new QAction("Новая команда", this);
  actNewFunc = new QAction("Новая функция", this);
  actEdit = new QAction("Изменить", this);
  actDelete = new QAction("Удалить", this);
  const char* names[] = {"Button1", "Button2", "Button3", "Button4"};
  int i = 0;
  for (QAction* action : {actNewCmd, actNewFunc, actEdit, actDelete}) {
    buttons->addWidget(ButtonFor(action, names[i++]));
  }
  buttons->addStretch();
  // Catalogue files: always at hand, also for an empty catalogue.
  actImport = new QAction("Импорт...", this);
  actExport = new QAction("Экспорт...", this);
  buttons->addWidget(ButtonFor(actImport, "btnImport"));
  buttons->addWidget(ButtonFor(actExport, "btnExport"));
  top->addLayout(buttons);
  column->addLayout(top);
  Memo = new QPlainTextEdit;
  Memo->setObjectName("Memo");
  Memo->setReadOnly(true);
  Memo->setFixedHeight(90);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SetBoxLook(Memo, false);
  column->addWidget(Memo);

  connect(actNewCmd, &QAction::triggered, this, Guarded(this, &TCmdSetupDialog::actNewCmdExecute));
  connect(actNewFunc, &QAction::triggered, this,
          Guarded(this, &TCmdSetupDialog::actNewFuncExecute));
  connect(actEdit, &QAction::triggered, this, Guarded(this, &TCmdSetupDialog::actEditExecute));
  connect(actDelete, &QAction::triggered, this, Guarded(this, &TCmdSetupDialog::actDeleteExecute));
  connect(actImport, &QAction::triggered, this, Guarded(this, &TCmdSetupDialog::actImportExecute));
  connect(actExport, &QAction::triggered, this,
          [this] { RunGuarded(this, [this] { ExportCatalogueFile(this); }); });
  connect(Tree, &QTreeWidget::currentItemChanged, this, [this] {
    TreeChange();
    UpdateActions();
  });
  // Every double click counts, also on the empty tree or beside the
  // nodes, where the tree reports no item.
  Tree->viewport()->installEventFilter(this);
  Tree->installEventFilter(this);
  FormCreate();
  UpdateActions();
}

TCmdSetupDialog::~TCmdSetupDialog() = default;

void TCmdSetupDialog::setVisible(bool visible) {
  if (visible) {
    const QMargins m = layout()->contentsMargins();
    FitToScreen(this, FArea, {m.left() + m.right(), m.top() + m.bottom()});
  }
  if (visible && !testAttribute(Qt::WA_Moved)) CentreOnScreen(this);
  QDialog::setVisible(visible);
}

// Every node is made whole, its functions hung on it, before the nodes join
// the tree together: a node that joins the tree announces itself and each
// child it gets to the view, which for the 65,792 entries of a full
// catalogue took as long as reading them. The tree sorts them as they join.
void TCmdSetupDialog::FormCreate() {
  QList<QTreeWidgetItem*> commands;
  RunGuarded(this, [&] {
    EnumCmdsAndFuncs(
        [&](std::unique_ptr<TCmd> cmd) { commands.append(new TCmdNode(std::move(cmd))); },
        [&](std::unique_ptr<TCmd> func) {
          commands.back()->addChild(new TCmdNode(std::move(func)));
        });
  });
  // After an error too: what was loaded before it is shown.
  Tree->addTopLevelItems(commands);
}

bool TCmdSetupDialog::eventFilter(QObject* watched, QEvent* e) {
  // Enter on a node edits it, as a double click does: left to the tree it
  // would press the dialog's first button and open an empty new command.
  if (watched == Tree && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Guarded(this, &TCmdSetupDialog::TreeDblClick)();
      return true;
    }
  }
  if (watched == Tree->viewport() && e->type() == QEvent::MouseButtonDblClick) {
    // Let the tree select and expand first, then act on its selection.
    QMetaObject::invokeMethod(this, Guarded(this, &TCmdSetupDialog::TreeDblClick),
                              Qt::QueuedConnection);
  }
  return QDialog::eventFilter(watched, e);
}

void TCmdSetupDialog::TreeChange() {
  const TCmd* entry = EntryOf(Tree->currentItem());
  Memo->setPlainText(entry ? QString::fromStdString(entry->Desc) : QString());
}

void TCmdSetupDialog::TreeDblClick() {
  if (Tree->currentItem()) {
    actEdit->trigger();
  } else {
    actNewCmd->trigger();
  }
}

void TCmdSetupDialog::UpdateActions() {
  const bool selected = Tree->currentItem() != nullptr;
  actNewFunc->setEnabled(selected);
  actEdit->setEnabled(selected);
  actDelete->setEnabled(selected);
}

void TCmdSetupDialog::actNewCmdExecute() {
  TCmdDefDialog::CodeSet taken;
  for (int i = 0; i < Tree->topLevelItemCount(); ++i)
    taken.set(EntryOf(Tree->topLevelItem(i))->CmdCode);
  TCmdDefDialog dialog(this);
  dialog.PrepareCmd(0, taken, true);
  if (dialog.exec() == QDialog::Accepted) {
    // Selected, so that its first function is one click away.
    auto* node = new TCmdNode(dialog.TakeNewEntry());
    Tree->addTopLevelItem(node);
    Tree->setCurrentItem(node);
  }
  ReloadAfter(dialog, nullptr);
}

void TCmdSetupDialog::actNewFuncExecute() {
  QTreeWidgetItem* parent = Tree->currentItem();
  if (!parent) return;
  if (parent->parent()) parent = parent->parent();
  TCmdDefDialog::CodeSet taken;
  for (int i = 0; i < parent->childCount(); ++i) {
    const std::int32_t code = EntryOf(parent->child(i))->FuncCode;
    if (code >= 0 && code <= 255) taken.set(static_cast<std::size_t>(code));
  }
  TCmdDefDialog dialog(this);
  dialog.PrepareFunc(EntryOf(parent)->CmdCode, 0, true, taken);
  if (dialog.exec() == QDialog::Accepted) parent->addChild(new TCmdNode(dialog.TakeNewEntry()));
  ReloadAfter(dialog, parent);
}

void TCmdSetupDialog::actEditExecute() {
  auto* node = dynamic_cast<TCmdNode*>(Tree->currentItem());
  if (!node) return;
  TCmd* entry = node->Entry();
  TCmdDefDialog dialog(this);
  TCmdDefDialog::CodeSet taken;
  if (QTreeWidgetItem* command = node->parent()) {
    for (int i = 0; i < command->childCount(); ++i) {
      const std::int32_t code = EntryOf(command->child(i))->FuncCode;
      if (command->child(i) != node && code >= 0 && code <= 255)
        taken.set(static_cast<std::size_t>(code));
    }
    dialog.PrepareFunc(EntryOf(command)->CmdCode, static_cast<std::uint8_t>(entry->FuncCode), false,
                       taken);
  } else {
    for (int i = 0; i < Tree->topLevelItemCount(); ++i) {
      if (Tree->topLevelItem(i) != node) taken.set(EntryOf(Tree->topLevelItem(i))->CmdCode);
    }
    dialog.PrepareCmd(entry->CmdCode, taken, false);
  }
  dialog.Edit(entry);
  if (dialog.exec() == QDialog::Accepted) node->Refresh();
  ReloadAfter(dialog, node);
}

void TCmdSetupDialog::actDeleteExecute() {
  QTreeWidgetItem* node = Tree->currentItem();
  if (!node) return;
  EntryOf(node)->Remove();
  delete node;  // its children and every entry go with it
  TreeChange();
  UpdateActions();
}

// The tree is built anew from the store, which the import changed as a
// whole or not at all.
void TCmdSetupDialog::actImportExecute() {
  if (!ImportCatalogueFile(this)) return;
  ReloadTree(std::nullopt, std::nullopt);
}

void TCmdSetupDialog::ReloadAfter(const TCmdDefDialog& dialog, QTreeWidgetItem* near) {
  if (!dialog.CatalogueChanged()) return;
  const TCmd* entry = EntryOf(near);
  if (!entry) return ReloadTree(std::nullopt, std::nullopt);
  std::optional<std::uint8_t> function;
  if (entry->FuncCode != -1) function = static_cast<std::uint8_t>(entry->FuncCode);
  ReloadTree(entry->CmdCode, function);
}

void TCmdSetupDialog::ReloadTree(std::optional<std::uint8_t> command,
                                 std::optional<std::uint8_t> function) {
  Tree->clear();
  FormCreate();
  for (int i = 0; command && i < Tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = Tree->topLevelItem(i);
    if (EntryOf(node)->CmdCode != *command) continue;
    Tree->setCurrentItem(node);
    for (int j = 0; function && j < node->childCount(); ++j) {
      if (EntryOf(node->child(j))->FuncCode == *function) Tree->setCurrentItem(node->child(j));
    }
  }
  TreeChange();
  UpdateActions();
}

}  // namespace zterm
