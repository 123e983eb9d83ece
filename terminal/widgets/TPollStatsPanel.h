#pragma once

#include <QElapsedTimer>
#include <QGroupBox>

#include "poll_stats.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace zterm {

// "Статистика опроса:": what the poll under way, or the last one, has seen:
// the exchanges and their rate, the counts per result, the times and the
// checksum errors; and the button that stops a poll or a sequence run.
class TPollStatsPanel : public QGroupBox {
 public:
  explicit TPollStatsPanel(QWidget* parent = nullptr);

  void Start();
  void Add(std::uint8_t code, double ms);
  void Finish();

  const TPollStats& Stats() const { return FStats; }
  QPushButton* StopButton() const { return btnPollStop; }

 private:
  void Show();
  double Seconds() const;

  TPollStats FStats;
  QElapsedTimer FClock;
  QElapsedTimer FShown;     // since the figures were last shown
  qint64 FFinishedMs = -1;  // the poll's length once it has ended
  QLabel* lbPollCount;
  QLabel* lbPollRate;
  QLabel* lbPollTimes;
  QLabel* lbPollChecksum;
  QTableWidget* tvPollResults;
  QPushButton* btnPollStop;
};

}  // namespace zterm
