#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "TExchangeSeries.h"
#include "TPollDialog.h"
#include "recorded_exchange.h"
#include "sequence.h"

class QAction;
class QWidget;

namespace zterm {

class TPollStatsPanel;

// What a series needs of the main window.
struct TSeriesHost {
  // The current request as the window would send it; throws as F8 would.
  std::function<TPreparedExchange()> prepare;
  // An exchange of the series: into the answer fields and the history.
  std::function<void(const TExchangeRecord&)> show;
  // True while a series runs: the window keeps its own requests and the
  // library's settings away meanwhile.
  std::function<void(bool)> running;
  // The helper window's serial number, where a sequence starts by default.
  std::function<std::uint32_t()> serial;
  // Where a run that started there left it.
  std::function<void(std::uint32_t)> setSerial;
  // A line of the window's status bar.
  std::function<void(const QString&)> status;
};

// Polling of the current request and sequence runs, off the window's
// thread, with their menu entries and the statistics panel.
class TSeriesControl : public QObject {
 public:
  TSeriesControl(QWidget* window, TSeriesHost host);

  QAction* PollAction() const { return actPoll; }
  QAction* SequenceAction() const { return actRunSequence; }
  QAction* StopAction() const { return actStop; }
  TPollStatsPanel* Panel() const { return FPanel; }

  bool Running() const { return FSeries.Running(); }
  void Stop();
  // Called on the window's thread when a series has ended.
  std::function<void()> OnFinished;

  // The poll of the plan, or the run of the sequence file at path.
  void StartPolling(const TPollPlan& plan);
  void RunSequenceFile(const QString& path);

 private:
  void actPollExecute();
  void actRunSequenceExecute();
  void Begin();
  void Finished();

  QWidget* FWindow;
  TSeriesHost FHost;
  TExchangeSeries FSeries;
  TPollPlan FLastPlan;
  bool FPolling = false;
  TPollStatsPanel* FPanel;
  QAction* actPoll;
  QAction* actRunSequence;
  QAction* actStop;
};

}  // namespace zterm
