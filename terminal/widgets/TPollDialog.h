#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "TSetupDialog.h"

class QRadioButton;
class QSpinBox;

namespace zterm {

// How the current request is polled: every interval, for a number of
// exchanges, for a time, or until stopped.
struct TPollPlan {
  std::chrono::milliseconds interval{100};
  std::optional<std::uint64_t> count;
  std::optional<std::chrono::milliseconds> duration;
};

// "Опрос": the poll's interval and its end. The last plan is kept for the
// next time the dialog opens, in this run of the terminal.
class TPollDialog : public TSetupDialog {
 public:
  TPollDialog(QWidget* owner, const TPollPlan& last);
  const TPollPlan& Plan() const { return FPlan; }

 protected:
  void FormCloseQuery() override;

 private:
  TPollPlan FPlan;
  QSpinBox* edPollInterval;
  QRadioButton* rbPollCount;
  QSpinBox* edPollCount;
  QRadioButton* rbPollTime;
  QSpinBox* edPollSeconds;
  QRadioButton* rbPollUntilStop;
};

}  // namespace zterm
