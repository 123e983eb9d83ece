#include "THistoryPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "TFrameDecoderView.h"
#include "error_report.h"
#include "file_text.h"
#include "request_texts.h"
#include "widget_look.h"

namespace zterm {
namespace {

// Widths that fit the usual content; measuring ten thousand rows for them
// would stall the window.
constexpr int kColumnWidths[] = {90, 45, 120, 100, 240, 90, 80, 90, 260};

}  // namespace

THistoryPanel::THistoryPanel(QWidget* parent)
    : QGroupBox("История обменов:", parent),
      model_(new THistoryModel(THistoryModel::kDefaultCap, this)) {
  setObjectName("gbHistory");
  tvHistory = Named(new QTableView, "tvHistory");
  tvHistory->setModel(model_);
  tvHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
  tvHistory->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tvHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvHistory->setWordWrap(false);
  // Tab leaves the table for the buttons and the rest of the window; the
  // arrows move within it.
  tvHistory->setTabKeyNavigation(false);
  tvHistory->verticalHeader()->hide();
  tvHistory->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  tvHistory->verticalHeader()->setDefaultSectionSize(tvHistory->fontMetrics().height() + 6);
  // A column without a width of its own keeps the table's default.
  const int widths = std::min(model_->columnCount(), static_cast<int>(std::size(kColumnWidths)));
  for (int column = 0; column < widths; ++column) {
    tvHistory->setColumnWidth(column, kColumnWidths[column]);
  }
  tvDecoder = Named(new TFrameDecoderView, "tvDecoder");

  // Each action has a key: an underlined letter (Alt) where one is free in
  // the window, Ctrl+R for "Повторить" (its letters are the window's
  // already), and all four in the table's context menu (the menu key or
  // Shift+F10).
  auto* actCopy = Named(new QAction("Коп&ировать", this), "actHistoryCopy");
  auto* actResend = Named(new QAction("Повторить", this), "actHistoryResend");
  actResend->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  actResend->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  actResend->setToolTip("Заполнить запрос этим обменом; отправка по F8 (Ctrl+R)");
  auto* actExport = Named(new QAction("&Экспорт CSV...", this), "actHistoryExport");
  auto* actClear = Named(new QAction("О&чистить", this), "actHistoryClear");
  addAction(actResend);
  btnHistoryCopy = Named(new QPushButton(actCopy->text()), "btnHistoryCopy");
  btnHistoryResend = Named(new QPushButton(actResend->text()), "btnHistoryResend");
  btnHistoryResend->setToolTip(actResend->toolTip());
  btnHistoryExport = Named(new QPushButton(actExport->text()), "btnHistoryExport");
  btnHistoryClear = Named(new QPushButton(actClear->text()), "btnHistoryClear");
  auto* buttons = new QHBoxLayout;
  const std::pair<QPushButton*, QAction*> pairs[] = {{btnHistoryCopy, actCopy},
                                                     {btnHistoryResend, actResend},
                                                     {btnHistoryExport, actExport},
                                                     {btnHistoryClear, actClear}};
  for (const auto& [button, action] : pairs) {
    // Enter stays with the window's default button.
    button->setAutoDefault(false);
    buttons->addWidget(button);
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::changed, button,
            [button = button, action = action] { button->setEnabled(action->isEnabled()); });
    tvHistory->addAction(action);
  }
  tvHistory->setContextMenuPolicy(Qt::ActionsContextMenu);
  actions_ = {actCopy, actResend, actExport, actClear};
  cbCsvFields = Named(new QCheckBox("Поля отдельными столбцами"), "cbCsvFields");
  cbCsvFields->setToolTip("В CSV — столбец для каждого поля ответа по разметке каталога");
  buttons->addWidget(cbCsvFields);
  buttons->addStretch(1);

  auto* split = new QSplitter(Qt::Vertical);
  split->addWidget(tvHistory);
  split->addWidget(tvDecoder);
  split->setChildrenCollapsible(false);
  auto* column = new QVBoxLayout(this);
  column->addWidget(split, 1);
  column->addLayout(buttons);

  // The table copies only its current cell on Ctrl+C; the rows go instead.
  tvHistory->installEventFilter(this);
  connect(actCopy, &QAction::triggered, this, &THistoryPanel::Copy);
  connect(actResend, &QAction::triggered, this, &THistoryPanel::Resend);
  connect(actExport, &QAction::triggered, this, Guarded(this, &THistoryPanel::Export));
  connect(actClear, &QAction::triggered, this, &THistoryPanel::Clear);
  connect(tvHistory->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &THistoryPanel::SelectionChanged);
  SelectionChanged();
}

void THistoryPanel::Add(TExchangeRecord record) {
  const QList<int> before = SelectedRows();
  const bool follow = before.isEmpty() || before == QList<int>{model_->rowCount() - 1};
  model_->Add(std::move(record));
  if (follow) {
    const int last = model_->rowCount() - 1;
    // Not selectRow, which honours the modifier keys last held: after
    // Ctrl+R it would add the new row to the old one.
    tvHistory->selectionModel()->setCurrentIndex(
        model_->index(last, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tvHistory->scrollTo(model_->index(last, 0));
  }
  SelectionChanged();
}

QList<int> THistoryPanel::SelectedRows() const {
  QList<int> rows;
  for (const QModelIndex& index : tvHistory->selectionModel()->selectedRows()) {
    rows << index.row();
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

void THistoryPanel::SelectionChanged() {
  const QList<int> rows = SelectedRows();
  const QModelIndex current = tvHistory->selectionModel()->currentIndex();
  const int shown = rows.contains(current.row()) ? current.row() : rows.value(0, -1);
  tvDecoder->Show(shown >= 0 ? &model_->Record(shown) : nullptr);
  const bool any = model_->rowCount() > 0;
  const bool enabled[] = {!rows.isEmpty(), rows.size() == 1, any, any};
  for (std::size_t i = 0; i < actions_.size(); ++i) actions_[i]->setEnabled(enabled[i]);
  cbCsvFields->setEnabled(any);
}

bool THistoryPanel::eventFilter(QObject* watched, QEvent* e) {
  if (watched == tvHistory && e->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(e)->matches(QKeySequence::Copy)) {
    Copy();
    return true;
  }
  return QGroupBox::eventFilter(watched, e);
}

void THistoryPanel::Copy() {
  const QList<int> rows = SelectedRows();
  if (!rows.isEmpty()) QGuiApplication::clipboard()->setText(model_->RowsText(rows));
}

void THistoryPanel::Resend() {
  const QList<int> rows = SelectedRows();
  if (rows.size() != 1 || !OnResend) return;
  const TExchangeRecord record = model_->Record(rows.front());
  RunGuarded(this, [&] { OnResend(record); });
}

void THistoryPanel::Export() {
  QFileDialog dialog(this, "Экспорт истории обменов", "history.csv",
                     "Файлы CSV (*.csv);;Все файлы (*)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("csv");
  if (dialog.exec() == QDialog::Accepted) {
    model_->ExportCsv(ChosenFile(dialog), cbCsvFields->isChecked());
  }
}

// Thousands of exchanges cannot be brought back: the user says so first.
void THistoryPanel::Clear() {
  if (model_->rowCount() == 0) return;
  const auto answer = QMessageBox::question(
      this, kAppTitle,
      QString("Очистить историю: %1 обмен(ов)? Вернуть их будет нельзя.").arg(model_->rowCount()),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) return;
  model_->Clear();
  SelectionChanged();
}

}  // namespace zterm
