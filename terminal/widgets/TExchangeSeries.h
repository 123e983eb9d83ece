#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "THistoryModel.h"

namespace zterm {

// Exchanges one after another on a thread of their own, while the window
// goes on taking input: polling and sequence runs. Each exchange is handed
// to the window's thread as it ends, in order. Only one series runs at a
// time, and nothing else may call the library meanwhile (it must be
// entered by one thread at a time): the window keeps its requests and
// settings away until the series has finished.
class TExchangeSeries : public QObject {
 public:
  using Clock = std::chrono::steady_clock;
  // Runs on the series' thread; it hands each exchange to Deliver and waits
  // with WaitUntil, and ends when Stopped() says so.
  using Body = std::function<void(TExchangeSeries& series)>;

  TExchangeSeries() = default;
  // Stops the series and waits for the exchange under way.
  ~TExchangeSeries() override;
  TExchangeSeries(const TExchangeSeries&) = delete;
  TExchangeSeries& operator=(const TExchangeSeries&) = delete;

  void Start(Body body);
  // No further exchange starts, and a wait ends at once; the exchange under
  // way ends by its own timeout (the library cannot call it off).
  void Stop();
  bool Running() const { return running_; }

  // Called on the window's thread: with each exchange, and once after the
  // last one.
  std::function<void(TExchangeRecord)> OnExchange;
  std::function<void()> OnFinished;

  // For the body, on the series' thread.
  void Deliver(TExchangeRecord record);
  // Runs work on the window's thread, after the exchanges delivered before.
  void OnWindowThread(std::function<void()> work);
  bool Stopped() const { return stop_; }
  // False when stopped before the time.
  bool WaitUntil(Clock::time_point time);

 private:
  void Join();

  std::thread thread_;
  std::atomic<bool> stop_ = false;
  bool running_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
};

}  // namespace zterm
