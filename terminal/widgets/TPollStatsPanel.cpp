#include "TPollStatsPanel.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "request_texts.h"
#include "widget_look.h"

namespace zterm {
namespace {

QString Ms(double ms) { return QString::number(ms, 'f', ms < 10 ? 2 : 1); }

QLabel* Value(const char* name) {
  auto* label = Named(new QLabel, name);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

TPollStatsPanel::TPollStatsPanel(QWidget* parent) : QGroupBox("Статистика опроса:", parent) {
  setObjectName("gbPollStats");
  auto* grid = new QGridLayout(this);
  lbPollCount = Value("lbPollCount");
  lbPollRate = Value("lbPollRate");
  lbPollTimes = Value("lbPollTimes");
  lbPollChecksum = Value("lbPollChecksum");
  tvPollResults = Named(new QTableWidget(0, 2), "tvPollResults");
  tvPollResults->setHorizontalHeaderLabels({"Результат", "Число"});
  tvPollResults->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  tvPollResults->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  tvPollResults->verticalHeader()->hide();
  tvPollResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Figures to read, as the labels beside them: no stop of the Tab order.
  tvPollResults->setFocusPolicy(Qt::NoFocus);
  tvPollResults->setFixedHeight(tvPollResults->fontMetrics().lineSpacing() * 5 + 16);
  btnPollStop = Named(new QPushButton("&Стоп"), "btnPollStop");
  btnPollStop->setEnabled(false);
  grid->addWidget(new QLabel("Обменов:"), 0, 0);
  grid->addWidget(lbPollCount, 0, 1);
  grid->addWidget(new QLabel("В секунду:"), 0, 2);
  grid->addWidget(lbPollRate, 0, 3);
  grid->addWidget(new QLabel("Время, мс:"), 1, 0);
  grid->addWidget(lbPollTimes, 1, 1, 1, 3);
  grid->addWidget(new QLabel("Ошибок контрольной суммы:"), 2, 0);
  grid->addWidget(lbPollChecksum, 2, 1);
  grid->addWidget(btnPollStop, 2, 3, Qt::AlignRight);
  grid->addWidget(tvPollResults, 3, 0, 1, 4);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  Show();
}

void TPollStatsPanel::Start() {
  FStats.Clear();
  FClock.start();
  FFinishedMs = -1;
  Show();
}

void TPollStatsPanel::Add(std::uint8_t code, double ms) {
  FStats.Add(code, ms);
  // A fast poll would spend the window's time on its figures: they are
  // shown ten times a second, and whole when the poll ends.
  if (!FShown.isValid() || FShown.elapsed() >= 100) Show();
}

void TPollStatsPanel::Finish() {
  FFinishedMs = FClock.isValid() ? FClock.elapsed() : 0;
  Show();
}

double TPollStatsPanel::Seconds() const {
  if (FFinishedMs >= 0) return static_cast<double>(FFinishedMs) / 1000;
  return FClock.isValid() ? static_cast<double>(FClock.elapsed()) / 1000 : 0;
}

void TPollStatsPanel::Show() {
  FShown.start();
  lbPollCount->setText(QString::number(FStats.Count()));
  lbPollRate->setText(QString::number(FStats.Rate(Seconds()), 'f', 1));
  const TimeStats& t = FStats.Times();
  lbPollTimes->setText(t.Count() == 0 ? QString("—")
                                      : QString("мин %1, медиана %2, p99 %3, макс %4")
                                            .arg(Ms(t.Min()), Ms(t.Quantile(0.5)),
                                                 Ms(t.Quantile(0.99)), Ms(t.Max())));
  lbPollChecksum->setText(QString::number(FStats.ChecksumErrors()));
  const auto& results = FStats.Results();
  tvPollResults->setRowCount(static_cast<int>(results.size()));
  int row = 0;
  for (const auto& [code, count] : results) {
    tvPollResults->setItem(row, 0, new QTableWidgetItem(ResultText(code)));
    tvPollResults->setItem(row, 1, new QTableWidgetItem(QString::number(count)));
    ++row;
  }
}

}  // namespace zterm
