#include "TMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTextDocument>
#include <QVBoxLayout>
#include <chrono>

#include "TCmdSetupDialog.h"
#include "TComSetupDialog.h"
#include "THexSpinBox.h"
#include "THistoryPanel.h"
#include "TKeyFilter.h"
#include "TLogSetupDialog.h"
#include "TMonitorWindow.h"
#include "TParamFieldsPanel.h"
#include "TPollStatsPanel.h"
#include "TProtocolSetupDialog.h"
#include "TSeriesControl.h"
#include "TStdParamsWindow.h"
#include "error_report.h"
#include "frame_decoder.h"
#include "hex_text.h"
#include "library_params.h"
#include "off_thread.h"
#include "ostrel232.h"
#include "recorded_exchange.h"
#include "request_rules.h"
#include "request_texts.h"
#include "screen_room.h"
#include "settings.h"
#include "terminal_error.h"
#include "widget_look.h"

namespace zterm {
namespace {

QString FromUtf8(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

// A box the user fills is enabled in the window colour; one that only
// shows a text is disabled on the button face.
void SetBoxUse(QWidget* box, bool editable) {
  box->setEnabled(editable);
  SetBoxLook(box, editable);
}

QLineEdit* ReadOnlyBox(const char* name) {
  auto* box = Named(new QLineEdit, name);
  box->setReadOnly(true);
  box->setMinimumWidth(420);
  return box;
}

// A result box shows the start of a long text (the opening FD of a frame),
// not its end, and the whole text on hover.
void ShowResult(QLineEdit* box, const QString& text) {
  box->setText(text);
  box->setCursorPosition(0);
  box->setToolTip(text);
}

// A reason is read whole: the box is as tall as its text (two lines at
// least, so that the window keeps its size for the short ones), up to the
// point where it scrolls. The window sizes itself to it.
void ShowWhole(QPlainTextEdit* box, const QString& text) {
  constexpr int kLeastLines = 2;
  constexpr int kMostLines = 10;
  box->setPlainText(text);
  const QFontMetrics metrics = box->fontMetrics();
  const int margins = static_cast<int>(box->document()->documentMargin() * 2);
  const int width = box->viewport()->width() - margins;
  const QRect needed =
      metrics.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), Qt::TextWordWrap, text);
  const int lines =
      std::clamp((needed.height() + metrics.lineSpacing() - 1) / metrics.lineSpacing(), kLeastLines,
                 kMostLines);
  box->setFixedHeight(lines * metrics.lineSpacing() + margins + 2 * box->frameWidth() + 4);
}

// A field's label, with the field as its buddy: Alt and the marked letter
// move to the field, and the field takes its accessible name from the
// label rather than from its group box. The mark only underlines a letter
// of the text.
QLabel* LabelFor(const char* text, QWidget* field) {
  auto* label = new QLabel(text);
  label->setBuddy(field);
  return label;
}

// One row of a group box's grid: the label in column 0, the box in column
// 1 and a control beside it in column 2. Without a label (nullptr) the box
// takes the whole row; an empty label leaves column 0 free. The label is
// the box's buddy.
struct TControlRow {
  const char* label;
  QWidget* box;
  QWidget* beside = nullptr;
  Qt::Alignment labelAlignment = {};
  Qt::Alignment boxAlignment = {};
};

// Lays rows out from the top; a box with nothing beside it spans
// boxColumns columns.
void AddRows(QGridLayout* grid, std::initializer_list<TControlRow> rows, int boxColumns = 1) {
  int r = 0;
  for (const TControlRow& row : rows) {
    if (!row.label) {
      grid->addWidget(row.box, r++, 0, 1, boxColumns + 1, row.boxAlignment);
      continue;
    }
    if (*row.label) grid->addWidget(LabelFor(row.label, row.box), r, 0, row.labelAlignment);
    if (row.beside) {
      grid->addWidget(row.box, r, 1, row.boxAlignment);
      grid->addWidget(row.beside, r, 2);
    } else {
      grid->addWidget(row.box, r, 1, 1, boxColumns, row.boxAlignment);
    }
    ++r;
  }
}

// A request box of the window as the request rules read it.
class TRequestBox final : public THexBox {
 public:
  TRequestBox(QWidget* window, QLineEdit* box) : window_(window), box_(box) {}
  std::string Text() const override { return box_->text().toStdString(); }
  void SetText(const std::string& text) override { box_->setText(FromUtf8(text)); }
  void Tell(const std::string& message) override { ShowMessage(window_, FromUtf8(message)); }

 private:
  QWidget* window_;
  QLineEdit* box_;
};

// Fills box with what an enumeration of the catalogue hands over, list
// taking the entries over. Entries handed over before an error stay listed.
void FillList(QComboBox* box, std::vector<std::unique_ptr<TCmd>>& list, bool sorted,
              const std::function<void(const CmdVisitor&)>& enumerate) {
  list.clear();
  std::vector<std::unique_ptr<TCmd>> loaded;
  auto show = [&] {
    // A sorted list orders its items by their text, which begins with the code.
    if (sorted) {
      std::stable_sort(loaded.begin(), loaded.end(), [](const auto& a, const auto& b) {
        return FromUtf8(a->DisplayText()).compare(FromUtf8(b->DisplayText()), Qt::CaseInsensitive) <
               0;
      });
    }
    const QSignalBlocker quiet(box);
    for (auto& entry : loaded) {
      box->addItem(FromUtf8(entry->DisplayText()));
      list.push_back(std::move(entry));
    }
    box->setCurrentIndex(-1);
  };
  try {
    enumerate([&](std::unique_ptr<TCmd> entry) { loaded.push_back(std::move(entry)); });
  } catch (...) {
    show();
    throw;
  }
  show();
}

}  // namespace

// "Window" is the section the users' stores keep the place in.
TMainWindow::TMainWindow(QWidget* parent) : QMainWindow(parent), FPlacement(this, "Window") {
  setWindowTitle(kAppTitle);
  // A title bar with the system menu, minimise and close, but no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  BuildControls();
  BuildMenu();
  // The window is as large as its contents, menu included, and the user
  // cannot resize it; a window manager sees its minimum equal its maximum.
  // On a screen too small for it, it is as large as the screen and its
  // contents scroll.
  FitContents();
  KeepOnScreenWhenShown(this);
  FormCreate();
  // Made once, hidden until the button beside the parameters shows it.
  FParamsWindow = new TStdParamsWindow(this);
  if (!FPlacement.Restore()) CentreOnScreen(this);
}

TMainWindow::~TMainWindow() = default;

void TMainWindow::FitContents() { FitToScreen(this, FScroll, {0, menuBar()->sizeHint().height()}); }

void TMainWindow::BuildControls() {
  auto* central = new QWidget;
  auto* row = new QHBoxLayout(central);
  row->setSizeConstraint(QLayout::SetFixedSize);
  auto* column = new QVBoxLayout;
  row->addLayout(column);

  gbAddress = Named(new QGroupBox("Считыватель"), "gbAddress");
  auto* address = new QGridLayout(gbAddress);
  edAddress = Named(new THexSpinBox, "edAddress");
  edAddress->setRange(0x01, 0xFC);
  edAddress->setValue(1);
  // The label says 00-FC though the box starts at 01: the text users know.
  AddRows(address, {{"Сетевой &адрес считывателя (00-FC)", edAddress}});
  address->setColumnStretch(2, 1);

  gbReq = Named(new QGroupBox("Запрос к оборудованию:"), "gbReq");
  auto* req = new QGridLayout(gbReq);
  rbCmdList = Named(new QRadioButton("Выбрать команду из списка"), "rbCmdList");
  rbCmdList->setChecked(true);
  edCommand = Named(new QComboBox, "edCommand");
  edFunc = Named(new QComboBox, "edFunc");
  edParams = Named(new QLineEdit, "edParams");
  btnShowParams = Named(new QPushButton("..."), "btnShowParams");
  // The helper window's hint, in English as the users know it.
  btnShowParams->setToolTip("Insert current time");
  btnShowParams->setMaximumWidth(30);
  // Enter on the focused button presses it, as Space does.
  btnShowParams->setAutoDefault(true);
  FParamFields = new TParamFieldsPanel;
  FParamFields->OnBytes = [this](const Bytes& bytes) {
    edParams->setText(FromUtf8(StrToHex(bytes)));
  };
  FParamFields->CurrentSerial = [this] { return FParamsWindow->Serial(); };
  Memo = Named(new QPlainTextEdit, "Memo");
  Memo->setReadOnly(true);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setFixedHeight(90);
  SetBoxLook(Memo, false);
  rbRawCmd = Named(new QRadioButton("Задать данные для команды вручную"), "rbRawCmd");
  edRawData = Named(new QLineEdit, "edRawData");
  Button1 = Named(new QPushButton, "Button1");
  // The default button of a main window: Enter presses it from every field
  // (keyPressEvent), since only dialogs give a default button a meaning.
  Button1->setDefault(true);
  AddRows(req,
          {{nullptr, rbCmdList},
           {"&Команда", edCommand},
           {"Ф&ункция", edFunc},
           {"&Параметры", edParams, btnShowParams},
           {"Опи&сание", Memo, nullptr, Qt::AlignTop},
           {nullptr, rbRawCmd},
           {"Ко&манда", edRawData},
           {"", Button1, nullptr, {}, Qt::AlignRight}},
          2);

  gbAnswer = Named(new QGroupBox("Ответ:"), "gbAnswer");
  auto* answer = new QGridLayout(gbAnswer);
  edAnswCode = ReadOnlyBox("edAnswCode");
  edAnswData = ReadOnlyBox("edAnswData");
  // Why the port could not be had, when the result code says it could not.
  edAnswReason = Named(new QPlainTextEdit, "edAnswReason");
  edAnswReason->setReadOnly(true);
  ShowWhole(edAnswReason, {});
  AddRows(answer, {{"Код о&твета", edAnswCode},
                   {"&Данные", edAnswData},
                   {"П&ричина", edAnswReason, nullptr, Qt::AlignTop}});

  gbAddRez = Named(new QGroupBox("Дополнительно:"), "gbAddRez");
  auto* more = new QGridLayout(gbAddRez);
  edRawReq = ReadOnlyBox("edRawReq");
  edRawAnsw = ReadOnlyBox("edRawAnsw");
  edTime = ReadOnlyBox("edTime");
  AddRows(more, {{"Сформированный &запрос", edRawReq},
                 {"&Неинтерпретированный ответ", edRawAnsw},
                 {"&Время выполнения команды", edTime}});

  for (QGroupBox* box : {gbAddress, gbReq, gbAnswer, gbAddRez}) column->addWidget(box);
  FHistory = new THistoryPanel;
  FHistory->setMinimumWidth(600);
  FHistory->OnResend = [this](const TExchangeRecord& record) { FillRequest(record); };
  FSeries =
      new TSeriesControl(this, {[this] { return PrepareExchange(); },
                                [this](const TExchangeRecord& record) {
                                  ShowAnswer(record, record.request, record.received);
                                  FHistory->Add(record);
                                },
                                [this](bool running) { SetSeriesRunning(running); },
                                [this] { return FParamsWindow->Serial(); },
                                [this](std::uint32_t serial) { FParamsWindow->SetSerial(serial); },
                                [this](const QString& text) { statusBar()->showMessage(text); }});
  FSeries->OnFinished = [this] {
    if (FCloseWhenDone) {
      FCloseWhenDone = false;
      QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
  };
  // The parameters by field above the history: the window keeps its
  // height on a small screen, and the history gives up the room.
  auto* right = new QVBoxLayout;
  right->addWidget(FParamFields);
  right->addWidget(FHistory, 1);
  right->addWidget(FSeries->Panel());
  row->addLayout(right);
  FScroll = ScrollingArea(central);
  setCentralWidget(FScroll);

  connect(edCommand, &QComboBox::currentIndexChanged, this,
          Guarded(this, &TMainWindow::edCommandChange));
  connect(edFunc, &QComboBox::currentIndexChanged, this, Guarded(this, &TMainWindow::edFuncChange));
  connect(edParams, &QLineEdit::textChanged, this, [this](const QString& text) {
    rbCmdList->setChecked(true);
    FParamFields->ShowHex(text);
  });
  connect(edRawData, &QLineEdit::textChanged, this, [this] { rbRawCmd->setChecked(true); });
  auto* filter = new TKeyFilter(this, TKeyFilter::HexDigitOrBlank, true);
  filter->Watch(edParams);
  filter->Watch(edRawData);
}

void TMainWindow::BuildMenu() {
  actGo = Named(new QAction("Выполнить запрос", this), "actGo");
  actGo->setShortcut(QKeySequence(Qt::Key_F8));
  connect(actGo, &QAction::triggered, this, Guarded(this, &TMainWindow::actGoExecute));
  connect(Button1, &QPushButton::clicked, actGo, &QAction::trigger);
  Button1->setText(actGo->text());
  addAction(actGo);

  actLog = Named(new QAction("Запись журнала", this), "actLog");
  actLog->setCheckable(true);
  connect(actLog, &QAction::triggered, this, Guarded(this, &TMainWindow::actLogExecute));

  QMenu* file = menuBar()->addMenu("&Файл");
  file->addAction(actGo);
  QAction* mnMonitor = Named(file->addAction("&Монитор линии..."), "mnMonitor");
  mnMonitor->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  connect(mnMonitor, &QAction::triggered, this, [this] {
    if (!FMonitorWindow) FMonitorWindow = new TMonitorWindow(this);
    FMonitorWindow->show();
    FMonitorWindow->raise();
    FMonitorWindow->activateWindow();
  });
  for (QAction* action :
       {FSeries->PollAction(), FSeries->SequenceAction(), FSeries->StopAction()}) {
    file->addAction(action);
    addAction(action);
  }
  file->addSeparator();
  QAction* mnExit = Named(file->addAction("&Выход"), "mnExit");
  connect(mnExit, &QAction::triggered, qApp, &QApplication::quit);

  QMenu* options = mnOptions = menuBar()->addMenu("&Опции");
  options->addAction(actLog);
  options->addSeparator();
  connect(Named(options->addAction("Настройки порта..."), "mnComSetup"), &QAction::triggered, this,
          [this] {
            RunGuarded(this,
                       [this] { TComSetupDialog(this, RootKey::LocalMachine, kPortKey).exec(); });
          });
  connect(Named(options->addAction("Настройки протокола..."), "mnProtocolSetup"),
          &QAction::triggered, this,
          [this] { RunGuarded(this, [this] { TProtocolSetupDialog(this).exec(); }); });
  connect(Named(options->addAction("Настройки журнала..."), "mnLogSetup"), &QAction::triggered,
          this, [this] {
            RunGuarded(this, [this] {
              TLogSetupDialog(this).exec();
              ApplyLogSettings();
            });
          });
  connect(Named(options->addAction("Команды..."), "mnCmdSetup"), &QAction::triggered, this, [this] {
    TCmdSetupDialog(this).exec();
    // Whatever the editor changed shows at once.
    edCommand->setCurrentIndex(-1);
    RunGuarded(this, [this] { LoadCommandList(); });
  });
  QMenu* help = menuBar()->addMenu("&?");
  QAction* mnAbout = Named(help->addAction("О программе"), "mnAbout");
  connect(mnAbout, &QAction::triggered, this, [this] { ShowAboutBox(this); });
  connect(btnShowParams, &QPushButton::clicked, this, [this] {
    // In front and with the focus, so that its buttons answer the keyboard
    // at once.
    FParamsWindow->show();
    FParamsWindow->raise();
    FParamsWindow->activateWindow();
  });
}

void TMainWindow::FormCreate() {
  RunGuarded(this, [this] {
    LoadCommandList();
    ApplyLogSettings();
  });
  ReportUnreadableStores();
}

// A store that cannot be read gives defaults everywhere; the user hears so
// once, at start, rather than meeting defaults without a word.
void TMainWindow::ReportUnreadableStores() {
  for (const RootKey root : {RootKey::LocalMachine, RootKey::CurrentUser}) {
    if (const auto problem = SystemRegistry().Problem(root)) {
      ShowMessage(this, "Хранилище настроек не читается, действуют значения по умолчанию: " +
                            FromUtf8(*problem));
    }
  }
}

void TMainWindow::FormCloseQuery() {
  FFunctions.clear();
  FCommands.clear();
}

void TMainWindow::keyPressEvent(QKeyEvent* e) {
  // Fields let Enter through to the window; it presses the default button.
  const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  if (enter && !(e->modifiers() & ~Qt::KeypadModifier) && Button1->isEnabled()) {
    Button1->click();
    return;
  }
  QMainWindow::keyPressEvent(e);
}

void TMainWindow::closeEvent(QCloseEvent* e) {
  if (FSeries->Running()) {
    // The exchange under way ends by its own timeout; the window closes then.
    FSeries->Stop();
    FCloseWhenDone = true;
    e->ignore();
    return;
  }
  if (FExchanging) {
    // The library cannot call an exchange off: the window closes at its end.
    FCloseWhenDone = true;
    statusBar()->showMessage("Идёт обмен со считывателем: окно закроется, когда он закончится.");
    e->ignore();
    return;
  }
  RunGuarded(this, [this] { FPlacement.Save(); });
  FormCloseQuery();
  e->accept();
}

void TMainWindow::LoadCommandList() {
  {
    const QSignalBlocker quiet(edCommand);
    edCommand->clear();
  }
  FCommands.clear();
  edCommandChange();
  FillList(edCommand, FCommands, true, EnumCmds);
}

TCmd* TMainWindow::SelectedCommand() const {
  const int i = edCommand->currentIndex();
  return i >= 0 && i < static_cast<int>(FCommands.size())
             ? FCommands[static_cast<std::size_t>(i)].get()
             : nullptr;
}

TCmd* TMainWindow::SelectedFunction() const {
  if (edFunc->isEditable()) return nullptr;
  const int i = edFunc->currentIndex();
  return i >= 0 && i < static_cast<int>(FFunctions.size())
             ? FFunctions[static_cast<std::size_t>(i)].get()
             : nullptr;
}

void TMainWindow::SetParamsExpected(std::int32_t paramLen, const QString& noParamsText) {
  if (paramLen != 0) {
    edParams->clear();
    SetBoxUse(edParams, true);
    edParams->setToolTip(QString("%1 byte(s)").arg(paramLen));
  } else {
    edParams->setText(noParamsText);
    SetBoxUse(edParams, false);
  }
  btnShowParams->setEnabled(paramLen != 0);
}

void TMainWindow::edCommandChange() {
  {
    const QSignalBlocker quiet(edFunc);
    edFunc->setEditable(false);
    edFunc->clear();
  }
  const TCmd* cmd = SelectedCommand();
  if (!cmd) {
    edFunc->setCurrentIndex(-1);
    Memo->clear();
  } else {
    const std::uint8_t code = cmd->CmdCode;
    FillList(edFunc, FFunctions, false,
             [code](const CmdVisitor& visit) { EnumFuncs(code, visit); });
    Memo->setPlainText(FromUtf8(cmd->Desc));
    if (!FFunctions.empty()) {
      SetBoxUse(edFunc, true);
      edParams->clear();
      SetBoxUse(edParams, true);
      btnShowParams->setEnabled(true);
    } else {
      {
        const QSignalBlocker quiet(edFunc);
        edFunc->setEditable(true);
        edFunc->setEditText("у этой команды функций нет");
      }
      SetBoxUse(edFunc, false);
      SetParamsExpected(cmd->ParamLen, "у этой команды параметров нет");
    }
  }
  ShowParamFields();
  rbCmdList->setChecked(true);
}

void TMainWindow::edFuncChange() {
  if (const TCmd* func = SelectedFunction()) {
    Memo->setPlainText(FromUtf8(func->Desc));
    SetParamsExpected(func->ParamLen, "у этой функции параметров нет");
  }
  ShowParamFields();
  rbCmdList->setChecked(true);
}

const TCmd* TMainWindow::ChosenEntry() const {
  if (const TCmd* func = SelectedFunction()) return func;
  return FFunctions.empty() ? SelectedCommand() : nullptr;
}

// A layout stored wrong (by a program that changed ParamLen without it)
// leaves the parameters to the hex box, and says why.
void TMainWindow::ShowParamFields() {
  const TCmd* entry = ChosenEntry();
  try {
    FParamFields->SetFieldLayout(entry ? entry->Layouts().params : FieldLayout());
  } catch (const TTerminalError& e) {
    FParamFields->SetProblem(FromUtf8(std::string("Разметка не используется: ") + e.what()));
  }
}

bool TMainWindow::event(QEvent* e) {
  if (e->type() == TInsertParamEvent::kType) {
    const auto* insert = static_cast<TInsertParamEvent*>(e);
    if (FExchanging) {
      FPostponedInserts.emplace_back(insert->WParam, insert->LParam);
    } else {
      RunGuarded(this, [&] { WMInsertParam(insert->WParam, insert->LParam); });
    }
    return true;
  }
  return QMainWindow::event(e);
}

void TMainWindow::WMInsertParam(quint32 wParam, qint32 lParam) {
  Bytes bytes;
  if (wParam == 0) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    bytes = {static_cast<std::uint8_t>(d.year() % 100), static_cast<std::uint8_t>(d.month()),
             static_cast<std::uint8_t>(d.day()),        static_cast<std::uint8_t>(t.hour()),
             static_cast<std::uint8_t>(t.minute()),     static_cast<std::uint8_t>(t.second())};
  } else if (wParam == 1) {
    const auto v = static_cast<std::uint32_t>(lParam);
    bytes = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  } else {
    return;
  }
  edParams->insert(FromUtf8(StrToHex(bytes)));
}

void TMainWindow::ApplyLogSettings() {
  const TLogParams params = LogParamsFrom(TLogCfg());
  Z_SetLogParams(&params);
}

void TMainWindow::actLogExecute() {
  if (actLog->isChecked()) {
    if (!Z_EnableLog()) {
      actLog->setChecked(false);
      throw TTerminalError("Ошибка активизации режима записи журнала.");
    }
  } else {
    Z_DisableLog();
  }
}

TRequest TMainWindow::ComposeRequest() {
  if (rbCmdList->isChecked()) {
    TRequestBox params(this, edParams);
    return CatalogueRequest({SelectedCommand(), !FFunctions.empty(), SelectedFunction()}, params);
  }
  TRequestBox raw(this, edRawData);
  return RawRequest(raw);
}

TExchangeRecord TMainWindow::DescribeRequest(std::uint8_t command, const Bytes& sent) const {
  TExchangeRecord record;
  record.time = QTime::currentTime();
  record.address = static_cast<std::uint8_t>(edAddress->value());
  record.command = command;
  record.fromCatalogue = rbCmdList->isChecked();
  record.params = sent;
  const TCmd* cmd = record.fromCatalogue ? SelectedCommand() : nullptr;
  if (!cmd) {
    const auto known = std::find_if(FCommands.begin(), FCommands.end(),
                                    [&](const auto& entry) { return entry->CmdCode == command; });
    if (known != FCommands.end()) cmd = known->get();
  }
  record.commandText = cmd ? FromUtf8(cmd->DisplayText()) : FromUtf8(StrToHex({command}));
  if (const TCmd* entry = record.fromCatalogue ? ChosenEntry() : nullptr) {
    try {
      entry->Layouts();
      record.paramFields = entry->ParamFields;
      record.answerFields = entry->AnswerFields;
    } catch (const TTerminalError&) {
      // Shown as bytes only, as the parameter fields said.
    }
  }
  if (const TCmd* func = record.fromCatalogue ? SelectedFunction() : nullptr) {
    record.function = sent.front();
    record.functionText = FromUtf8(func->DisplayText());
    record.params.erase(record.params.begin());
  }
  return record;
}

TPreparedExchange TMainWindow::PrepareExchange() {
  TPreparedExchange p;
  p.settings = ReadExchangeSettings();
  GiveLibrary(p.settings);
  p.request = ComposeRequest();
  // An address still being typed (F8 pressed in the field) counts as the
  // user left it, brought into 01..FC.
  edAddress->interpretText();
  p.record = DescribeRequest(p.request.command, p.request.data);
  return p;
}

// While a series runs, nothing else may reach the library: neither a
// request of the window nor a change of its settings or log.
void TMainWindow::SetSeriesRunning(bool running) {
  for (QWidget* box : {static_cast<QWidget*>(gbAddress), static_cast<QWidget*>(gbReq)}) {
    box->setEnabled(!running);
  }
  actGo->setEnabled(!running);
  mnOptions->setEnabled(!running);
}

void TMainWindow::actGoExecute() {
  // F8 can still reach the action while its own exchange runs.
  if (FExchanging || FSeries->Running()) return;
  TPreparedExchange p = PrepareExchange();
  TSavedFrames saved;
  {
    // Set first, so that it is cleared last: the busy window's end still
    // holds the helper's inserts back.
    struct Exchanging {
      explicit Exchanging(TMainWindow* w) : window(w) { window->FExchanging = true; }
      ~Exchanging() {
        window->FExchanging = false;
        window->InsertPostponed();
      }
      TMainWindow* window;
    } exchanging(this);
    const TBusyWindow busy(this);
    // Off the window's thread, so that the window repaints meanwhile.
    RunOffThread([&] { saved = RunExchange(p.record, p.request, p.settings); });
  }
  ShowAnswer(p.record, saved.request, saved.answer);
  FHistory->Add(std::move(p.record));
}

TMainWindow::TBusyWindow::TBusyWindow(QWidget* window)
    : window_(window), focus_(window->focusWidget()) {
  window_->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

TMainWindow::TBusyWindow::~TBusyWindow() {
  // Clicks and keys that came during the exchange and still wait in the
  // queue (all of them, had the exchange blocked this thread) are handled
  // now, while the window is still disabled, so they reach nothing: the
  // user's input during the exchange is dropped, not replayed (three F8
  // presses would be three more exchanges).
  QCoreApplication::processEvents();
  QApplication::restoreOverrideCursor();
  window_->setEnabled(true);
  // Disabling took the focus from the field; the user goes on where he was.
  if (focus_ && focus_->isEnabled()) focus_->setFocus(Qt::OtherFocusReason);
}

// What the helper window sent during an exchange is posted again, in the
// order it came, behind the exchange; so is a close asked for meanwhile.
void TMainWindow::InsertPostponed() {
  for (const auto& [wParam, lParam] : FPostponedInserts) {
    QCoreApplication::postEvent(this, new TInsertParamEvent(wParam, lParam));
  }
  FPostponedInserts.clear();
  if (FCloseWhenDone) {
    FCloseWhenDone = false;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
}

void TMainWindow::ShowAnswer(const TExchangeRecord& record, const Bytes& savedRequest,
                             const Bytes& savedAnswer) {
  ShowResult(edAnswCode, ResultText(record.code));
  ShowResult(edAnswData, record.answerData.empty() ? QString("Отсутствуют")
                                                   : FromUtf8(StrToHex(record.answerData)));
  ShowWhole(edAnswReason, record.reason);
  FitContents();
  ShowResult(edRawReq, FromUtf8(StrToHex(savedRequest)));
  QString answer = FromUtf8(StrToHex(savedAnswer));
  // The library keeps the last frame received; after an exchange that
  // received nothing it is the one before's, and says so.
  if (record.received.empty() && !answer.isEmpty()) answer = kEarlierAnswerMark + answer;
  ShowResult(edRawAnsw, answer);
  ShowResult(edTime, ElapsedText(record.ms));
}

// Fills the request boxes as they were for record, from the catalogue when
// its entries are still there, else as raw bytes; the user sends it.
void TMainWindow::FillRequest(const TExchangeRecord& record) {
  edAddress->setValue(record.address);
  if (record.fromCatalogue) {
    const auto cmd = std::find_if(FCommands.begin(), FCommands.end(), [&](const auto& entry) {
      return entry->CmdCode == record.command;
    });
    if (cmd != FCommands.end()) {
      edCommand->setCurrentIndex(static_cast<int>(cmd - FCommands.begin()));
      const auto func = std::find_if(FFunctions.begin(), FFunctions.end(), [&](const auto& entry) {
        return record.function && static_cast<std::uint8_t>(entry->FuncCode) == *record.function;
      });
      if (record.function.has_value() == (func != FFunctions.end())) {
        if (func != FFunctions.end()) {
          edFunc->setCurrentIndex(static_cast<int>(func - FFunctions.begin()));
        }
        if (!record.params.empty()) edParams->setText(FromUtf8(StrToHex(record.params)));
        rbCmdList->setChecked(true);
        return;
      }
    }
  }
  Bytes raw{record.command};
  if (record.function) raw.push_back(*record.function);
  raw.insert(raw.end(), record.params.begin(), record.params.end());
  edRawData->setText(FromUtf8(StrToHex(raw)));
  rbRawCmd->setChecked(true);
}

}  // namespace zterm
