#include "TPollDialog.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>

#include "widget_look.h"

namespace zterm {
namespace {

QSpinBox* Spin(const char* name, int least, int most, int value) {
  auto* box = Named(new QSpinBox, name);
  box->setRange(least, most);
  box->setValue(value);
  return box;
}

}  // namespace

TPollDialog::TPollDialog(QWidget* owner, const TPollPlan& last)
    : TSetupDialog(owner, "Опрос"), FPlan(last) {
  setObjectName("TPollDialog");
  auto* grid = new QGridLayout;
  // An hour at the most: a longer period is a typing mistake.
  edPollInterval = Spin("edPollInterval", 1, 3600 * 1000, static_cast<int>(last.interval.count()));
  auto* period = new QLabel("&Период опроса, мс");
  period->setBuddy(edPollInterval);
  rbPollCount = Named(new QRadioButton("&Число обменов"), "rbPollCount");
  edPollCount = Spin("edPollCount", 1, 1000000000, static_cast<int>(last.count.value_or(100)));
  rbPollTime = Named(new QRadioButton("В &течение, с"), "rbPollTime");
  edPollSeconds =
      Spin("edPollSeconds", 1, 7 * 24 * 3600,
           static_cast<int>(last.duration.value_or(std::chrono::seconds(10)).count() / 1000));
  rbPollUntilStop = Named(new QRadioButton("&До остановки"), "rbPollUntilStop");
  grid->addWidget(period, 0, 0);
  grid->addWidget(edPollInterval, 0, 1);
  grid->addWidget(rbPollCount, 1, 0);
  grid->addWidget(edPollCount, 1, 1);
  grid->addWidget(rbPollTime, 2, 0);
  grid->addWidget(edPollSeconds, 2, 1);
  grid->addWidget(rbPollUntilStop, 3, 0, 1, 2);
  (last.count ? rbPollCount : last.duration ? rbPollTime : rbPollUntilStop)->setChecked(true);
  // A number typed into a field chooses that field's end.
  connect(edPollCount, &QSpinBox::valueChanged, rbPollCount,
          [this] { rbPollCount->setChecked(true); });
  connect(edPollSeconds, &QSpinBox::valueChanged, rbPollTime,
          [this] { rbPollTime->setChecked(true); });
  Body()->addLayout(grid);
}

void TPollDialog::FormCloseQuery() {
  FPlan.interval = std::chrono::milliseconds(edPollInterval->value());
  FPlan.count.reset();
  FPlan.duration.reset();
  if (rbPollCount->isChecked()) FPlan.count = static_cast<std::uint64_t>(edPollCount->value());
  if (rbPollTime->isChecked()) FPlan.duration = std::chrono::seconds(edPollSeconds->value());
}

}  // namespace zterm
