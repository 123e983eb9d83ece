/*
 * Runs a body on its own thread and passes its results, and then its end, through one queued path
 * to the thread this object lives in, so they arrive in order.
 */
#include "TExchangeSeries.h"

#include <QMetaObject>

namespace zterm {

TExchangeSeries::~TExchangeSeries() {
  Stop();
  Join();
}

void TExchangeSeries::Join() {
  if (thread_.joinable()) thread_.join();
}

void TExchangeSeries::Start(Body body) {
  // A series that has ended has still to be joined.
  Join();
  stop_ = false;
  running_ = true;
  thread_ = std::thread([this, body = std::move(body)] {
    body(*this);
    OnWindowThread([this] {
      running_ = false;
      if (OnFinished) OnFinished();
    });
  });
}

void TExchangeSeries::Stop() {
  {
    // The flag is set under the waiter's mutex: otherwise the wake-up could fall between its check
    // and its sleep and be lost.
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
}

void TExchangeSeries::Deliver(TExchangeRecord record) {
  OnWindowThread([this, record = std::move(record)]() mutable {
    if (OnExchange) OnExchange(std::move(record));
  });
}

void TExchangeSeries::OnWindowThread(std::function<void()> work) {
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

bool TExchangeSeries::WaitUntil(Clock::time_point time) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !wake_.wait_until(lock, time, [this] { return stop_.load(); });
}

}  // namespace zterm
