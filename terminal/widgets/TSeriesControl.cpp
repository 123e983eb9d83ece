#include "TSeriesControl.h"

#include <QAction>
#include <QFileDialog>
#include <QPushButton>
#include <QTime>
#include <algorithm>

#include "TPollStatsPanel.h"
#include "catalogue_file.h"
#include "error_report.h"
#include "file_text.h"
#include "sequence_connection.h"
#include "sequence_file.h"
#include "sequence_runner.h"
#include "widget_look.h"

namespace zterm {
namespace {

using Clock = TExchangeSeries::Clock;

// Polls until the plan's count or time is reached or the series is stopped:
// an exchange starts every interval, and right after the one before when
// that took longer.
void Poll(TExchangeSeries& series, const TPreparedExchange& prepared, const TPollPlan& plan) {
  const auto start = Clock::now();
  auto next = start;
  for (std::uint64_t done = 0; !series.Stopped(); ++done) {
    if (plan.count && done >= *plan.count) break;
    if (plan.duration && Clock::now() - start >= *plan.duration) break;
    TExchangeRecord record = prepared.record;
    record.time = QTime::currentTime();
    RunExchange(record, prepared.request, prepared.settings);
    series.Deliver(std::move(record));
    next = std::max(next + plan.interval, Clock::now());
    if (plan.duration && next - start >= *plan.duration) break;
    if (!series.WaitUntil(next)) break;
  }
}

QString Verdict(const TStepResult& r) {
  const std::string number = std::to_string(r.step + 1);
  QString text = QString::fromStdString(
      r.definition->name == number ? number : number + " " + r.definition->name);
  if (r.definition->repeat > 1)
    text += QString(" (%1 из %2)").arg(r.repeat).arg(r.definition->repeat);
  if (r.Passed()) return text + ": пройден";
  QStringList differences;
  for (const TDifference& d : r.differences) {
    differences << QString::fromStdString(DifferenceText(d, TextLanguage::Russian));
  }
  return text + ": не пройден: " + differences.join("; ");
}

QString SummaryText(const QString& file, const TRunSummary& s) {
  QString text = QString(
                     "Последовательность %1: обменов %2, пройдено %3, не пройдено %4, "
                     "не выполнено %5")
                     .arg(file)
                     .arg(s.planned)
                     .arg(s.passed)
                     .arg(s.failed)
                     .arg(s.notRun);
  if (s.stoppedAtStep) text += QString("; остановлена на шаге %1").arg(*s.stoppedAtStep + 1);
  if (s.connectionFailure) {
    text += QString(": линия или соединение недоступны (результат %1)")
                .arg(QString::fromStdString(StrToHex({*s.connectionFailure})));
  }
  if (s.interrupted) text += "; остановлена пользователем";
  return text + ".";
}

// The steps of sequence one after another, each into the history with its
// verdict; the summary goes to the status bar when the run ends.
void RunSteps(TExchangeSeries& series, const TSequence& sequence, const Catalogue& catalogue,
              const TExchangeSettings& settings, std::uint32_t serial,
              const std::function<void(const TRunSummary&)>& done) {
  TSequenceRunner runner(sequence, serial);
  const auto start = Clock::now();
  while (!runner.Done()) {
    if (series.Stopped()) {
      runner.Stop();
      break;
    }
    TExchangeRecord record;
    const auto exchange = [&](std::uint8_t address, const TRequest& request,
                              std::optional<std::uint32_t> timeout) {
      TExchangeSettings step = settings;
      if (timeout) step.port.ReadTotalTimeout = *timeout;
      GiveLibrary(step);
      record.time = QTime::currentTime();
      record.address = address;
      record.command = request.command;
      record.params = request.data;
      RunExchange(record, request, step);
      return TRunExchange{record.code, record.answerData, record.request, record.received,
                          record.exactMs};
    };
    const TStepResult result = runner.RunNext(exchange);
    record.commandText = QString::fromStdString(result.definition->requestText);
    DescribeByCatalogue(record, catalogue);
    record.verdict = Verdict(result);
    series.Deliver(std::move(record));
    const auto pause = std::chrono::milliseconds(runner.PauseBeforeNext());
    if (pause.count() > 0 && !series.WaitUntil(Clock::now() + pause)) runner.Stop();
  }
  if (series.Stopped()) runner.Stop();
  const TRunSummary summary =
      runner.Summary(std::chrono::duration<double>(Clock::now() - start).count());
  series.OnWindowThread([done, summary] { done(summary); });
}

}  // namespace

TSeriesControl::TSeriesControl(QWidget* window, TSeriesHost host)
    : QObject(window), FWindow(window), FHost(std::move(host)) {
  FPanel = new TPollStatsPanel;
  actPoll = Named(new QAction("Опрос...", this), "actPoll");
  actPoll->setShortcut(QKeySequence(Qt::Key_F9));
  actRunSequence = Named(new QAction("Выполнить последовательность...", this), "actRunSequence");
  actRunSequence->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F9));
  actStop = Named(new QAction("Остановить", this), "actStop");
  actStop->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F9));
  actStop->setEnabled(false);
  connect(actPoll, &QAction::triggered, this,
          [this] { RunGuarded(FWindow, [this] { actPollExecute(); }); });
  connect(actRunSequence, &QAction::triggered, this,
          [this] { RunGuarded(FWindow, [this] { actRunSequenceExecute(); }); });
  connect(actStop, &QAction::triggered, this, [this] { Stop(); });
  connect(FPanel->StopButton(), &QPushButton::clicked, this, [this] { Stop(); });
  FSeries.OnExchange = [this](TExchangeRecord record) {
    if (FPolling) FPanel->Add(record.code, record.exactMs);
    FHost.show(record);
  };
  FSeries.OnFinished = [this] { Finished(); };
}

void TSeriesControl::Stop() {
  if (!FSeries.Running()) return;
  FSeries.Stop();
  FHost.status("Остановка: ждём конца обмена, который идёт.");
}

void TSeriesControl::Begin() {
  FHost.running(true);
  actPoll->setEnabled(false);
  actRunSequence->setEnabled(false);
  actStop->setEnabled(true);
  FPanel->StopButton()->setEnabled(true);
}

void TSeriesControl::Finished() {
  if (FPolling) {
    FPanel->Finish();
    FHost.status(QString("Опрос закончен: обменов %1.").arg(FPanel->Stats().Count()));
  }
  FPolling = false;
  actPoll->setEnabled(true);
  actRunSequence->setEnabled(true);
  actStop->setEnabled(false);
  FPanel->StopButton()->setEnabled(false);
  FHost.running(false);
  if (OnFinished) OnFinished();
}

void TSeriesControl::actPollExecute() {
  if (FSeries.Running()) return;
  TPollDialog dialog(FWindow, FLastPlan);
  if (dialog.exec() != QDialog::Accepted) return;
  FLastPlan = dialog.Plan();
  StartPolling(FLastPlan);
}

void TSeriesControl::StartPolling(const TPollPlan& plan) {
  // Composed once, as F8 composes it: an error ends the poll before it starts.
  const TPreparedExchange prepared = FHost.prepare();
  FPolling = true;
  FPanel->Start();
  Begin();
  FHost.status("Опрос...");
  FSeries.Start([prepared, plan](TExchangeSeries& series) { Poll(series, prepared, plan); });
}

void TSeriesControl::actRunSequenceExecute() {
  if (FSeries.Running()) return;
  QFileDialog ask(FWindow, "Выполнить последовательность", QString(),
                  "Последовательности (*.toml);;Все файлы (*)");
  ask.setAcceptMode(QFileDialog::AcceptOpen);
  ask.setFileMode(QFileDialog::ExistingFile);
  if (ask.exec() != QDialog::Accepted) return;
  RunSequenceFile(ChosenFile(ask));
}

void TSeriesControl::RunSequenceFile(const QString& path) {
  // Read and checked whole before anything is sent.
  auto catalogue = std::make_shared<const Catalogue>(StoredCatalogue());
  auto sequence = std::make_shared<const TSequence>(
      ParseSequence(ReadWholeFile(path, kLargestSequenceFile), path.toStdString(), *catalogue,
                    TextLanguage::Russian));
  const TExchangeSettings settings =
      WithSequenceConnection(ReadExchangeSettings(), sequence->connection);
  const std::uint32_t serial = sequence->serial.value_or(FHost.serial());
  const bool helpersNumbers = !sequence->serial && sequence->Uses(TVariable::Serial);
  Begin();
  FHost.status("Последовательность " + path + "...");
  FSeries.Start(
      [this, sequence, catalogue, settings, serial, path, helpersNumbers](TExchangeSeries& series) {
        RunSteps(series, *sequence, *catalogue, settings, serial,
                 [this, path, helpersNumbers](const TRunSummary& summary) {
                   if (helpersNumbers) FHost.setSerial(summary.nextSerial);
                   FHost.status(SummaryText(path, summary));
                 });
      });
}

}  // namespace zterm
