#include "TMonitorWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "TFrameDecoderView.h"
#include "TKeyFilter.h"
#include "error_report.h"
#include "hex_text.h"
#include "settings.h"
#include "terminal_error.h"
#include "widget_look.h"

namespace zterm {
namespace {

// The readers may hold this much for the window before bytes count as
// lost: more than ten minutes of a 115200-baud line.
constexpr std::size_t kQueueBytes = 64 * 1024 * 1024;
constexpr int kPollMs = 20;
constexpr int kColumnWidths[] = {110, 45, 170, 110, 50, 50, 150, 160, 220, 90, 160, 240};
const char* const kRates[] = {"1200",  "2400",  "4800",  "9600",   "14400", "19200",
                              "38400", "56000", "57600", "115200", "230400"};

std::optional<std::uint8_t> HexFilter(const QLineEdit* field) {
  const std::string text = field->text().trimmed().toStdString();
  if (text.empty()) return std::nullopt;
  try {
    const Bytes b = HexToStr(text);
    if (b.size() == 1) return b[0];
  } catch (const TTerminalError&) {
  }
  return std::nullopt;
}

}  // namespace

TMonitorWindow::TMonitorWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      model_(new TMonitorModel(TMonitorModel::kDefaultCap, this)),
      filter_(new TMonitorFilter(this)),
      timer_(new QTimer(this)) {
  setObjectName("MonitorWindow");
  setWindowTitle("Монитор линии");
  filter_->setSourceModel(model_);
  BuildLayout();
  connect(timer_, &QTimer::timeout, this, [this] { RunGuarded(this, [this] { Poll(); }); });
  SourceChanged();
}

TMonitorWindow::~TMonitorWindow() {
  if (source_) source_->Stop();
}

void TMonitorWindow::BuildLayout() {
  cbSource = Named(new QComboBox, "cbSource");
  cbSource->addItems({"Прослушивание линий (только чтение)", "Между программой и считывателем"});
  edLine1 = Named(new QLineEdit, "edLine1");
  edLine1->setPlaceholderText("/dev/ttyUSB0");
  edLine2 = Named(new QLineEdit, "edLine2");
  edLine2->setPlaceholderText("вторая половина линии (необязательно)");
  lbLine2 = new QLabel("Линия &считывателя:");
  sbHostCom = Named(new QSpinBox, "sbHostCom");
  sbHostCom->setRange(1, 255);
  sbHostCom->setValue(9);
  sbHostCom->setPrefix("COM");
  lbHostCom = new QLabel("Порт для &программы:");
  cbBaud = Named(new QComboBox, "cbBaud");
  for (const char* rate : kRates) cbBaud->addItem(rate);
  cbBaud->setCurrentText("115200");
  btnStart = Named(new QPushButton("Старт"), "btnStart");
  cbPause = Named(new QCheckBox("Пауза"), "cbPause");
  edAddressFilter = Named(new QLineEdit, "edAddressFilter");
  edCommandFilter = Named(new QLineEdit, "edCommandFilter");
  for (QLineEdit* field : {edAddressFilter, edCommandFilter}) {
    field->setMaxLength(2);
    field->setMaximumWidth(50);
  }
  auto* keys = new TKeyFilter(this, TKeyFilter::HexDigitOrBlank, true);
  keys->Watch(edAddressFilter);
  keys->Watch(edCommandFilter);
  cbResultFilter = Named(new QComboBox, "cbResultFilter");
  cbResultFilter->addItems({"все", "успешные", "ошибки и отметки"});
  btnExport = Named(new QPushButton("Экспорт..."), "btnExport");
  lbState = Named(new QLabel("Монитор остановлен."), "lbState");

  tvFrames = Named(new QTableView, "tvFrames");
  tvFrames->setModel(filter_);
  tvFrames->setSelectionBehavior(QAbstractItemView::SelectRows);
  tvFrames->setSelectionMode(QAbstractItemView::SingleSelection);
  tvFrames->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvFrames->setWordWrap(false);
  tvFrames->verticalHeader()->hide();
  tvFrames->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  tvFrames->verticalHeader()->setDefaultSectionSize(tvFrames->fontMetrics().height() + 6);
  for (int c = 0; c < TMonitorModel::ColumnCount; ++c)
    tvFrames->setColumnWidth(c, kColumnWidths[c]);
  tvDecoder = Named(new TFrameDecoderView, "tvDecoder");

  auto* line = new QFormLayout;
  line->addRow("&Источник:", cbSource);
  auto* lbLine1 = new QLabel("&Линия:");
  lbLine1->setBuddy(edLine1);
  line->addRow(lbLine1, edLine1);
  lbLine2->setBuddy(edLine2);
  line->addRow(lbLine2, edLine2);
  lbHostCom->setBuddy(sbHostCom);
  line->addRow(lbHostCom, sbHostCom);
  line->addRow("С&корость:", cbBaud);
  auto* filters = new QHBoxLayout;
  auto* lbAddress = new QLabel("&Адрес:");
  lbAddress->setBuddy(edAddressFilter);
  auto* lbCommand = new QLabel("&Команда:");
  lbCommand->setBuddy(edCommandFilter);
  auto* lbResult = new QLabel("&Результат:");
  lbResult->setBuddy(cbResultFilter);
  for (QWidget* w : std::initializer_list<QWidget*>{lbAddress, edAddressFilter, lbCommand,
                                                    edCommandFilter, lbResult, cbResultFilter}) {
    filters->addWidget(w);
  }
  filters->addStretch(1);
  filters->addWidget(cbPause);
  filters->addWidget(btnExport);
  auto* top = new QHBoxLayout;
  top->addLayout(line, 1);
  auto* startColumn = new QVBoxLayout;
  startColumn->addWidget(btnStart);
  startColumn->addStretch(1);
  top->addLayout(startColumn);
  auto* split = new QSplitter(Qt::Vertical);
  split->addWidget(tvFrames);
  split->addWidget(tvDecoder);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top);
  all->addWidget(lbState);
  all->addLayout(filters);
  all->addWidget(split, 1);
  resize(1100, 640);

  connect(cbSource, &QComboBox::currentIndexChanged, this, [this] { SourceChanged(); });
  connect(btnStart, &QPushButton::clicked, this, Guarded(this, &TMonitorWindow::btnStartClick));
  connect(cbPause, &QCheckBox::toggled, this, [this](bool paused) {
    if (!paused) Show(std::exchange(paused_, {}));
  });
  for (QLineEdit* field : {edAddressFilter, edCommandFilter}) {
    connect(field, &QLineEdit::textChanged, this, [this] { FilterChanged(); });
  }
  connect(cbResultFilter, &QComboBox::currentIndexChanged, this, [this] { FilterChanged(); });
  connect(tvFrames->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { SelectionChanged(); });
  connect(btnExport, &QPushButton::clicked, this, Guarded(this, &TMonitorWindow::btnExportClick));
}

// Between the program and the reader, the first line is the reader's and
// the program gets a port of its own; a tap reads one or two lines.
void TMonitorWindow::SourceChanged() {
  const bool between = cbSource->currentIndex() == 1;
  edLine2->setVisible(!between);
  lbLine2->setVisible(!between);
  sbHostCom->setVisible(between);
  lbHostCom->setVisible(between);
}

void TMonitorWindow::btnStartClick() {
  if (source_) {
    Stop("Монитор остановлен.");
  } else {
    Start();
  }
}

void TMonitorWindow::Start() {
  const std::string line1 = edLine1->text().trimmed().toStdString();
  const std::string line2 = edLine2->text().trimmed().toStdString();
  if (line1.empty()) throw TTerminalError("Укажите линию: путь к последовательному порту.");
  const auto baud = static_cast<std::uint32_t>(cbBaud->currentText().toUInt());
  const TComCfg com(RootKey::LocalMachine, kPortKey);
  zmon::MonitorSettings settings;
  settings.answerTimeoutUs =
      std::uint64_t{static_cast<std::uint32_t>(com.GetReadTotalTimeout())} * 1000;
  settings.silenceUs =
      std::uint64_t{static_cast<std::uint32_t>(com.GetReadNextByteTimeout())} * 1000;
  try {
    if (cbSource->currentIndex() == 1) {
      zmon::SerialLine line;
      line.device = line1;
      line.baud = baud;
      line.waitMs = static_cast<std::uint32_t>(com.GetWaitPortTimeout());
      source_ = zmon::OpenBetweenSerial({sbHostCom->value(), "", ""}, line);
    } else {
      std::vector<std::string> taps{line1};
      if (!line2.empty()) taps.push_back(line2);
      source_ = zmon::OpenTap(taps, baud);
    }
  } catch (const zmon::SourceError& e) {
    throw TTerminalError(std::string("Не удается открыть линию: ") + e.what());
  }
  model_->Clear();
  model_->SetCatalogue(StoredCatalogue());
  paused_.clear();
  queue_ = std::make_unique<zmon::ChunkQueue>(kQueueBytes);
  monitor_ = std::make_unique<zmon::LineMonitor>(settings);
  source_->Start(*queue_);
  btnStart->setText("Стоп");
  for (QWidget* w : std::initializer_list<QWidget*>{cbSource, edLine1, edLine2, sbHostCom, cbBaud})
    w->setEnabled(false);
  lbState->setText(QString::fromStdString("Слушает: " + source_->Describe()));
  timer_->start(kPollMs);
}

void TMonitorWindow::Stop(const QString& why) {
  timer_->stop();
  source_->Stop();
  const zmon::ChunkQueue::Taken rest = queue_->Pop(0);
  for (const zmon::Chunk& c : rest.chunks) monitor_->Feed(c.side, c.bytes, c.timeUs);
  monitor_->Finish(zmon::WallClockUs());
  Show(monitor_->TakeEvents());
  source_.reset();
  btnStart->setText("Старт");
  for (QWidget* w : std::initializer_list<QWidget*>{cbSource, edLine1, edLine2, sbHostCom, cbBaud})
    w->setEnabled(true);
  lbState->setText(why);
}

void TMonitorWindow::Poll() {
  const zmon::ChunkQueue::Taken taken = queue_->Pop(0);
  for (const zmon::Chunk& c : taken.chunks) monitor_->Feed(c.side, c.bytes, c.timeUs);
  if (taken.lostBytes > 0) monitor_->FellBehind(taken.lostBytes, zmon::WallClockUs());
  monitor_->Tick(zmon::WallClockUs());
  Show(monitor_->TakeEvents());
  if (taken.closed) {
    const auto failure = source_->Failure();
    Stop("Линия закрыта: " + QString::fromStdString(failure.value_or("")));
  }
}

void TMonitorWindow::Show(const std::vector<zmon::MonitorEvent>& events) {
  for (const zmon::MonitorEvent& e : events) {
    if (e.kind == zmon::MonitorEvent::Kind::Mode) {
      model_->SetMode(e.mode);
      static const char* const kNames[] = {"без контрольной суммы", "сумма", "CRC16", "FCS"};
      lbState->setText(lbState->text().section(" — ", 0, 0) +
                       " — режим: " + kNames[e.mode.checkMode % 4] +
                       (e.mode.addressByte ? ", с адресом" : ", без адреса") +
                       (e.guessed ? " (определён по кадрам)" : ""));
    } else if (cbPause->isChecked()) {
      paused_.push_back(e);
    } else {
      model_->Add(e);
    }
  }
}

void TMonitorWindow::FilterChanged() {
  static const TMonitorFilter::Results kResults[] = {TMonitorFilter::Results::All,
                                                     TMonitorFilter::Results::Success,
                                                     TMonitorFilter::Results::Irregular};
  filter_->SetFilter(HexFilter(edAddressFilter), HexFilter(edCommandFilter),
                     kResults[std::max(0, cbResultFilter->currentIndex())]);
}

void TMonitorWindow::SelectionChanged() {
  const QModelIndexList rows = tvFrames->selectionModel()->selectedRows();
  if (rows.isEmpty()) {
    tvDecoder->Show(nullptr);
    return;
  }
  const TExchangeRecord record = model_->Exchange(filter_->mapToSource(rows.front()).row());
  tvDecoder->Show(&record);
}

void TMonitorWindow::btnExportClick() {
  QString chosen;
  const QString path = QFileDialog::getSaveFileName(this, "Экспорт монитора", "monitor.csv",
                                                    "CSV (*.csv);;pcapng (*.pcapng)", &chosen);
  if (path.isEmpty()) return;
  if (path.endsWith(".pcapng", Qt::CaseInsensitive) || chosen.startsWith("pcapng")) {
    model_->ExportPcapng(path);
  } else {
    model_->ExportCsv(path);
  }
}

void TMonitorWindow::closeEvent(QCloseEvent* e) {
  if (source_) Stop("Монитор остановлен.");
  QWidget::closeEvent(e);
}

}  // namespace zterm
