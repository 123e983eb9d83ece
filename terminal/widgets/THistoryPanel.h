#pragma once

#include <QGroupBox>
#include <array>
#include <functional>

#include "THistoryModel.h"

class QAction;
class QCheckBox;
class QPushButton;
class QTableView;

namespace zterm {

class TFrameDecoderView;

// "История обменов:": the table of every exchange since the window opened,
// the frame decoder of the selected one, and copy, re-send, CSV export and
// clear.
class THistoryPanel : public QGroupBox {
 public:
  explicit THistoryPanel(QWidget* parent = nullptr);

  // Appends an exchange; the decoder follows it unless the user is reading
  // an older one.
  void Add(TExchangeRecord record);
  const THistoryModel& Model() const { return *model_; }

  // Called with the selected exchange when the user asks to send it again.
  std::function<void(const TExchangeRecord&)> OnResend;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QList<int> SelectedRows() const;
  void SelectionChanged();
  void Copy();
  void Resend();
  void Export();
  void Clear();

  THistoryModel* model_;
  QTableView* tvHistory;
  TFrameDecoderView* tvDecoder;
  QPushButton* btnHistoryCopy;
  QPushButton* btnHistoryResend;
  QPushButton* btnHistoryExport;
  QPushButton* btnHistoryClear;
  // Copy, resend, export, clear: the buttons and the context menu run them.
  std::array<QAction*, 4> actions_{};
  QCheckBox* cbCsvFields;
};

}  // namespace zterm
