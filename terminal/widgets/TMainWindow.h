#pragma once

#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <vector>

#include "TFormPlacement.h"
#include "THistoryModel.h"
#include "command_catalogue.h"
#include "request_rules.h"

class QAction;
class QComboBox;
class QMenu;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;

namespace zterm {

class THexSpinBox;
class THistoryPanel;
class TParamFieldsPanel;
class TSeriesControl;
class TStdParamsWindow;
class TMonitorWindow;
struct TPreparedExchange;

// Message 0x400: bytes for the parameter box, posted to the main window so
// that it is handled after a running exchange has returned. WParam 0: the
// local date and time; 1: the four bytes of LParam; others: nothing.
class TInsertParamEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 0x400);
  TInsertParamEvent(quint32 wParam, qint32 lParam)
      : QEvent(kType), WParam(wParam), LParam(lParam) {}
  const quint32 WParam;
  const qint32 LParam;
};

// Shown before a raw answer that an exchange which received nothing left
// over from the exchange before.
inline const QString kEarlierAnswerMark = "(ответ предыдущего обмена) ";

class TMainWindow : public QMainWindow {
 public:
  explicit TMainWindow(QWidget* parent = nullptr);
  ~TMainWindow() override;

  void LoadCommandList();
  void ApplyLogSettings();

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  // The window disabled, with the busy cursor, exactly while Z_IO runs;
  // what the user does meanwhile is dropped, and the focus stays where it was.
  class TBusyWindow {
   public:
    explicit TBusyWindow(QWidget* window);
    ~TBusyWindow();
    TBusyWindow(const TBusyWindow&) = delete;
    TBusyWindow& operator=(const TBusyWindow&) = delete;

   private:
    QWidget* window_;
    QPointer<QWidget> focus_;
  };

  void BuildControls();
  void FitContents();
  void BuildMenu();
  void FormCreate();
  void ReportUnreadableStores();
  void FormCloseQuery();
  void edCommandChange();
  void edFuncChange();
  void actGoExecute();
  void actLogExecute();
  void WMInsertParam(quint32 wParam, qint32 lParam);

  void SetParamsExpected(std::int32_t paramLen, const QString& noParamsText);
  // The entry whose parameters the box takes: the function, or a command
  // without functions; none in raw mode.
  const TCmd* ChosenEntry() const;
  void ShowParamFields();
  TCmd* SelectedCommand() const;
  TCmd* SelectedFunction() const;
  TRequest ComposeRequest();
  TPreparedExchange PrepareExchange();
  void SetSeriesRunning(bool running);
  TExchangeRecord DescribeRequest(std::uint8_t command, const Bytes& sent) const;
  void ShowAnswer(const TExchangeRecord& record, const Bytes& savedRequest,
                  const Bytes& savedAnswer);
  void FillRequest(const TExchangeRecord& record);
  void InsertPostponed();

  std::vector<std::unique_ptr<TCmd>> FCommands;
  std::vector<std::unique_ptr<TCmd>> FFunctions;
  TFormPlacement FPlacement;
  TStdParamsWindow* FParamsWindow = nullptr;
  TMonitorWindow* FMonitorWindow = nullptr;  // made when first asked for
  // While an exchange runs the window handles its events but takes no
  // input; inserts from the helper window wait for the exchange's end, in
  // order, and so does a request to close.
  bool FExchanging = false;
  bool FCloseWhenDone = false;
  std::vector<std::pair<quint32, qint32>> FPostponedInserts;

  QGroupBox* gbAddress;
  THexSpinBox* edAddress;
  QGroupBox* gbReq;
  QRadioButton* rbCmdList;
  QComboBox* edCommand;
  QComboBox* edFunc;
  QLineEdit* edParams;
  QPushButton* btnShowParams;
  TParamFieldsPanel* FParamFields;
  QPlainTextEdit* Memo;
  QRadioButton* rbRawCmd;
  QLineEdit* edRawData;
  QPushButton* Button1;
  QGroupBox* gbAnswer;
  QLineEdit* edAnswCode;
  QLineEdit* edAnswData;
  QPlainTextEdit* edAnswReason;
  QGroupBox* gbAddRez;
  QLineEdit* edRawReq;
  QLineEdit* edRawAnsw;
  QLineEdit* edTime;
  THistoryPanel* FHistory;
  QScrollArea* FScroll;
  // Polling and sequence runs; while one runs, the window's own requests
  // and the library's settings wait.
  TSeriesControl* FSeries;
  QMenu* mnOptions;
  QAction* actGo;
  QAction* actLog;
};

}  // namespace zterm
