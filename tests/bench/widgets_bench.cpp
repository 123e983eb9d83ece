// The terminal's windows over the full catalogue, on Qt's offscreen
// platform: the main window's command list, the catalogue editor's tree,
// and the terminal's start-up to its first painted window.
//
// Start-up is timed from outside: this program runs itself again with
// --start-up-probe, which does what the terminal's main does and says
// "shown" once the main window first paints.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "TCmdSetupDialog.h"
#include "TMainWindow.h"
#include "full_catalogue.h"
#include "request_texts.h"

namespace {

constexpr char kProbeFlag[] = "--start-up-probe";

std::string selfPath;

// Runs a step once its window first paints.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(std::function<void()> then) : then_(std::move(then)) {}
  bool Seen() const { return seen_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      then_();
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  std::function<void()> then_;
  bool seen_ = false;
};

int StartUpProbe(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(zterm::kAppTitle);
  zterm::TMainWindow window;
  // Says "shown" on the pipe and quits at the window's first paint.
  FirstPaint firstPaint([] {
    const char line[] = "shown\n";
    if (::write(STDOUT_FILENO, line, sizeof line - 1) < 0) std::_Exit(3);
    QCoreApplication::quit();
  });
  window.installEventFilter(&firstPaint);
  window.show();
  return QApplication::exec();
}

// The probe, once: from fork to "shown", in seconds.
double TimeOneStartUp() {
  int out[2];
  if (::pipe(out) != 0) return -1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execl(selfPath.c_str(), selfPath.c_str(), kProbeFlag, static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(out[1]);
  char buf[16] = {};
  pollfd p{out[0], POLLIN, 0};
  const bool shown = ::poll(&p, 1, 30000) == 1 && ::read(out[0], buf, sizeof buf) > 0 &&
                     std::strncmp(buf, "shown", 5) == 0;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return shown ? seconds : -1;
}

// The main window the benchmarks share; made in main, so that it goes
// before the application does (a window outliving it crashes at exit).
zterm::TMainWindow* mainWindow = nullptr;

zterm::TMainWindow& TheMainWindow() { return *mainWindow; }

void BM_MainWindowCommandList(benchmark::State& state) {
  zterm::TMainWindow& window = TheMainWindow();
  for (auto _ : state) window.LoadCommandList();
}

// The editor from "Команды..." until its tree is on the screen; not its
// closing, which frees the 65,792 entries.
void BM_EditorTree(benchmark::State& state) {
  zterm::TMainWindow& window = TheMainWindow();
  for (auto _ : state) {
    auto dialog = std::make_unique<zterm::TCmdSetupDialog>(&window);
    FirstPaint firstPaint([] {});
    dialog->installEventFilter(&firstPaint);
    dialog->show();
    while (!firstPaint.Seen()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    dialog->removeEventFilter(&firstPaint);
    // Closing it is another wait, not this one.
    state.PauseTiming();
    dialog.reset();
    state.ResumeTiming();
  }
}

// Closing the editor: its tree and the 65,792 entries it owns are freed.
void BM_EditorClose(benchmark::State& state) {
  zterm::TMainWindow& window = TheMainWindow();
  for (auto _ : state) {
    state.PauseTiming();
    auto dialog = std::make_unique<zterm::TCmdSetupDialog>(&window);
    dialog->show();
    QCoreApplication::processEvents();
    state.ResumeTiming();
    dialog.reset();
  }
}

void BM_TerminalStartUp(benchmark::State& state) {
  for (auto _ : state) {
    const double seconds = TimeOneStartUp();
    if (seconds < 0) {
      state.SkipWithError("the probe showed no window");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

BENCHMARK(BM_MainWindowCommandList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorClose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerminalStartUp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The probe finds the catalogue through the store its parent made.
  if (argc > 1 && std::strcmp(argv[1], kProbeFlag) == 0) return StartUpProbe(argc, argv);
  bench_support::TheFullCatalogue();
  selfPath = argv[0];
  QApplication app(argc, argv);
  zterm::TMainWindow window;
  mainWindow = &window;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
