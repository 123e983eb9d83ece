#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "TMonitorModel.h"
#include "line_source.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;

namespace zterm {

class TFrameDecoderView;

// "Монитор линии": the exchanges of another program with a reader, live,
// as zorvan monitor shows them: on tap lines read only, or between the
// program (a port of its own, COM<N>) and the reader's line. Every frame
// with its time, direction, fields, result and marks; the selected one in
// the history's decoder; filters by address, command and result; pause
// (what comes meanwhile is kept and shown after); export as CSV or pcapng.
class TMonitorWindow : public QWidget {
 public:
  explicit TMonitorWindow(QWidget* parent = nullptr);
  ~TMonitorWindow() override;

  const TMonitorModel& Model() const { return *model_; }
  bool Running() const { return source_ != nullptr; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildLayout();
  void SourceChanged();
  void btnStartClick();
  void Start();
  void Stop(const QString& why);
  void Poll();
  void Show(const std::vector<zmon::MonitorEvent>& events);
  void FilterChanged();
  void SelectionChanged();
  void btnExportClick();

  TMonitorModel* model_;
  TMonitorFilter* filter_;
  std::unique_ptr<zmon::ChunkQueue> queue_;
  std::unique_ptr<zmon::LineSource> source_;
  std::unique_ptr<zmon::LineMonitor> monitor_;
  std::vector<zmon::MonitorEvent> paused_;  // come while paused, shown after
  QTimer* timer_;

  QComboBox* cbSource;
  QLineEdit* edLine1;
  QLineEdit* edLine2;
  QLabel* lbLine2;
  QSpinBox* sbHostCom;
  QLabel* lbHostCom;
  QComboBox* cbBaud;
  QPushButton* btnStart;
  QCheckBox* cbPause;
  QLineEdit* edAddressFilter;
  QLineEdit* edCommandFilter;
  QComboBox* cbResultFilter;
  QPushButton* btnExport;
  QLabel* lbState;
  QTableView* tvFrames;
  TFrameDecoderView* tvDecoder;
};

}  // namespace zterm
