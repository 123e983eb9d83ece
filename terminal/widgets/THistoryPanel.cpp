#include "THistoryPanel.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include "TFrameDecoderView.h"
#include "error_report.h"
#include "widget_look.h"

namespace zterm {
namespace {

// Widths that fit the usual content; measuring ten thousand rows for them
// would stall the window.
constexpr int kColumnWidths[] = {90, 45, 120, 100, 240, 90, 80, 90};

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
  tvHistory->verticalHeader()->hide();
  tvHistory->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  tvHistory->verticalHeader()->setDefaultSectionSize(tvHistory->fontMetrics().height() + 6);
  for (int column = 0; column < model_->columnCount(); ++column) {
    tvHistory->setColumnWidth(column, kColumnWidths[column]);
  }
  tvDecoder = Named(new TFrameDecoderView, "tvDecoder");

  btnHistoryCopy = Named(new QPushButton("Копировать"), "btnHistoryCopy");
  btnHistoryResend = Named(new QPushButton("Повторить"), "btnHistoryResend");
  btnHistoryResend->setToolTip("Заполнить запрос этим обменом; отправка по F8");
  btnHistoryExport = Named(new QPushButton("Экспорт CSV..."), "btnHistoryExport");
  btnHistoryClear = Named(new QPushButton("Очистить"), "btnHistoryClear");
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button :
       {btnHistoryCopy, btnHistoryResend, btnHistoryExport, btnHistoryClear}) {
    // Enter stays with the window's default button.
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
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
  connect(btnHistoryCopy, &QPushButton::clicked, this, &THistoryPanel::Copy);
  connect(btnHistoryResend, &QPushButton::clicked, this, &THistoryPanel::Resend);
  connect(btnHistoryExport, &QPushButton::clicked, this, Guarded(this, &THistoryPanel::Export));
  connect(btnHistoryClear, &QPushButton::clicked, this, &THistoryPanel::Clear);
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
    tvHistory->selectRow(last);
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
  btnHistoryCopy->setEnabled(!rows.isEmpty());
  btnHistoryResend->setEnabled(rows.size() == 1);
  btnHistoryExport->setEnabled(model_->rowCount() > 0);
  btnHistoryClear->setEnabled(model_->rowCount() > 0);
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
  if (dialog.exec() == QDialog::Accepted) model_->ExportCsv(dialog.selectedFiles().value(0));
}

void THistoryPanel::Clear() {
  model_->Clear();
  SelectionChanged();
}

}  // namespace zterm
