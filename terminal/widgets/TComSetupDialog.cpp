#include "TComSetupDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "TKeyFilter.h"
#include "error_report.h"
#include "port_map.h"
#include "reg_helpers.h"
#include "terminal_error.h"
#include "widget_look.h"

namespace zterm {
namespace {

constexpr int kPorts = 16;
// The library takes the port number's low byte: a port above the list's
// (COM40 for a reader under Wine) is listed when it is stored, not refused.
constexpr int kLastPort = 255;
const QStringList kBaudRates{"110",   "300",   "600",   "1200",  "2400",  "4800",  "9600",
                             "14400", "19200", "38400", "56000", "57600", "115200"};
constexpr int kDefaultBaudItem = 4;  // 2400

// A number as the dialog reads it: a signed 32-bit decimal, else nothing.
std::optional<std::int32_t> Number(const QLineEdit* box) {
  bool ok = false;
  const int value = box->text().toInt(&ok);
  return ok ? std::optional<std::int32_t>(value) : std::nullopt;
}

const TValueCaptions kCaptions{{"AccessMethod", "Метод доступа к устройству"},
                               {"ComPort", "Порт"},
                               {"BaudRate", "Скорость обмена"},
                               {"IPProto", "Протокол"},
                               {"IPAddr", "IP адрес"},
                               {"IPPort", "Порт (сеть)"},
                               {"ReadTotalTimeout", "Время ожидания ответа, мс"},
                               {"ReadNextByteTimeout", "Интервал получения очередного символа, мс"},
                               {"WaitPortTimeout", "Ожидать доступности порта, мс"}};

}  // namespace

TComSetupDialog::TComSetupDialog(QWidget* owner, RootKey root, const std::string& keyPath)
    : TSetupDialog(owner, "Настройка порта"), FEdit(root, keyPath), FCfg(root, keyPath) {
  setObjectName("TComSetupDialog");
  auto* access = new QGroupBox("Метод доступа к устройству");
  auto* accessForm = new QFormLayout(access);
  rbCOM = Named(new QRadioButton("Локальный COM-порт"), "rbCOM");
  cbPort = Named(new QComboBox, "cbPort");
  cbBaud = Named(new QComboBox, "cbBaud");
  rbLAN = Named(new QRadioButton("Локальная сеть или интернет"), "rbLAN");
  cbIPProto = Named(new QComboBox, "cbIPProto");
  cbIPProto->addItems({"TCP", "UDP"});
  edIPAddr = Named(new QLineEdit, "edIPAddr");
  edIPPort = Named(new QLineEdit, "edIPPort");
  accessForm->addRow(rbCOM);
  accessForm->addRow(new QLabel("Порт"), cbPort);
  accessForm->addRow(new QLabel("Скорость обмена"), cbBaud);
  // On Linux a COM number is a link in the port map: show where it leads
  // and let the user point it at a serial device.
  lbDevice = Named(new QLabel, "lbDevice");
  accessForm->addRow(new QLabel("Устройство"), lbDevice);
  // Where COM<n> is the device itself (Windows) there is nothing to link.
  if (ostrel::PortsAreMapped()) {
    cbDevice = Named(new QComboBox, "cbDevice");
    cbDevice->setEditable(true);
    for (const std::string& device : ostrel::DetectedSerialDevices()) {
      cbDevice->addItem(QString::fromStdString(device));
    }
    auto* btnMapPort = Named(new QPushButton("Связать"), "btnMapPort");
    auto* mapRow = new QHBoxLayout;
    mapRow->addWidget(cbDevice, 1);
    mapRow->addWidget(btnMapPort);
    accessForm->addRow(new QLabel("Связать с"), mapRow);
    connect(btnMapPort, &QPushButton::clicked, this,
            Guarded(this, &TComSetupDialog::btnMapPortClick));
  }
  accessForm->addRow(rbLAN);
  accessForm->addRow(new QLabel("Протокол"), cbIPProto);
  accessForm->addRow(new QLabel("IP адрес"), edIPAddr);
  accessForm->addRow(new QLabel("Порт"), edIPPort);
  auto* timeouts = new QGroupBox("Таймауты");
  auto* timeoutForm = new QFormLayout(timeouts);
  edTimeout1 = Named(new QLineEdit, "edTimeout1");
  edTimeout2 = Named(new QLineEdit, "edTimeout2");
  edTimeout3 = Named(new QLineEdit, "edTimeout3");
  timeoutForm->addRow(new QLabel("Время ожидания ответа, мс"), edTimeout1);
  timeoutForm->addRow(new QLabel("Интервал получения очередного символа, мс"), edTimeout2);
  timeoutForm->addRow(new QLabel("Ожидать доступности порта, мс"), edTimeout3);
  Body()->addWidget(access);
  Body()->addWidget(timeouts);
  // Digits only; the clipboard shortcuts are dropped too.
  auto* digits = new TKeyFilter(this, TKeyFilter::Digit, false);
  for (QLineEdit* box : {edTimeout1, edTimeout2, edTimeout3, edIPPort}) digits->Watch(box);
  FormCreate();
  connect(cbPort, &QComboBox::currentIndexChanged, this, &TComSetupDialog::ShowMappedDevice);
  ShowMappedDevice();
}

int TComSetupDialog::SelectedPort() const { return cbPort->currentData().toInt(); }

void TComSetupDialog::ShowMappedDevice() {
  const int port = SelectedPort();
  if (const auto chosen = FPortLinks.find(port); chosen != FPortLinks.end()) {
    lbDevice->setText(QString("COM%1 → %2 (будет связан по Ok)")
                          .arg(port)
                          .arg(QString::fromStdString(chosen->second)));
    return;
  }
  const std::string path = ostrel::SerialDevicePath(port);
  const auto target = ostrel::LinkTarget(path);
  lbDevice->setText(QString::fromStdString(target ? path + " → " + *target : path));
}

void TComSetupDialog::btnMapPortClick() {
  const std::string device = cbDevice->currentText().trimmed().toStdString();
  if (device.empty()) throw TTerminalError("Не задано устройство.");
  if (!ostrel::DeviceExists(device)) throw TTerminalError("Устройство " + device + " не найдено.");
  FPortLinks[SelectedPort()] = device;
  ShowMappedDevice();
  if (ostrel::DeviceAccessDenied(device)) {
    ShowMessage(this, QString("Нет права открыть %1. Добавьте пользователя в группу dialout "
                              "(sudo usermod -aG dialout $USER) и войдите в систему заново.")
                          .arg(QString::fromStdString(device)));
  }
}

void TComSetupDialog::FormCreate() {
  for (int i = 1; i <= kPorts; ++i) cbPort->addItem(QString("COM%1").arg(i), i);
  cbBaud->addItems(kBaudRates);
  const bool network = FCfg.GetAccessMethod();
  const int port = FCfg.GetComPort();
  const int baud = FCfg.GetBaudRate();
  const int proto = FCfg.GetIPProto();
  const QString address = QString::fromStdString(FCfg.GetIPAddr());
  const int ipPort = FCfg.GetIPPort();
  const int total = FCfg.GetReadTotalTimeout();
  const int nextByte = FCfg.GetReadNextByteTimeout();
  const int waitPort = FCfg.GetWaitPortTimeout();

  FEdit.Opened({DwordValue("AccessMethod", network ? 1 : 0), DwordValue("ComPort", port),
                DwordValue("BaudRate", baud), DwordValue("IPProto", proto),
                StringValue("IPAddr", address.toStdString()), DwordValue("IPPort", ipPort),
                DwordValue("ReadTotalTimeout", total), DwordValue("ReadNextByteTimeout", nextByte),
                DwordValue("WaitPortTimeout", waitPort)});

  (network ? rbLAN : rbCOM)->setChecked(true);
  if (port > kPorts && port <= kLastPort) cbPort->addItem(QString("COM%1").arg(port), port);
  if (const int item = cbPort->findData(port); port >= 1 && item >= 0) {
    cbPort->setCurrentIndex(item);
  } else {
    if (!network) ShowMessage(this, "Некорректно задан порт.");
    cbPort->setCurrentIndex(0);
  }
  const int baudItem = cbBaud->findText(QString::number(baud));
  if (baudItem >= 0) {
    cbBaud->setCurrentIndex(baudItem);
  } else {
    if (!network) ShowMessage(this, "Некорректно задана скорость порта.");
    cbBaud->setCurrentIndex(kDefaultBaudItem);
  }
  if (proto == 1 || proto == 2) {
    cbIPProto->setCurrentIndex(proto - 1);
  } else {
    if (network) ShowMessage(this, "Некорректно задан IP протокол.");
    cbIPProto->setCurrentIndex(0);
  }
  edIPAddr->setText(address);
  edIPPort->setText(QString::number(ipPort));
  edTimeout1->setText(QString::number(total));
  edTimeout2->setText(QString::number(nextByte));
  edTimeout3->setText(QString::number(waitPort));
}

void TComSetupDialog::FormCloseQuery() {
  if (cbPort->currentIndex() < 0) throw TTerminalError("Некорректно задан порт.");
  bool baudOk = false;
  const int baud = cbBaud->currentText().toInt(&baudOk);
  if (cbBaud->currentIndex() < 0 || !baudOk)
    throw TTerminalError("Некорректно задана скорость порта.");
  const auto total = Number(edTimeout1);
  const auto nextByte = Number(edTimeout2);
  const auto waitPort = Number(edTimeout3);
  if (!total || !nextByte || !waitPort) throw TTerminalError("Некорректно заданы таймауты.");

  // Only what the user changed is stored, in the order of the fields, and
  // the IP port is converted only at its turn, as the dialog has always
  // done: when its text is no number, the changes before it are already
  // stored and the ones after it are not. Checked with the others above,
  // it would change what a mistyped port leaves in the store.
  std::vector<RegValue> values{DwordValue("AccessMethod", rbLAN->isChecked() ? 1 : 0),
                               DwordValue("ComPort", SelectedPort()), DwordValue("BaudRate", baud),
                               DwordValue("IPProto", cbIPProto->currentIndex() == 0 ? 1 : 2),
                               StringValue("IPAddr", edIPAddr->text().toStdString())};
  const auto ipPort = Number(edIPPort);
  if (!ipPort) {
    StoreChanges(FEdit, values, kCaptions);
    // The standard conversion error, in English, as the users know it.
    throw TTerminalError("'" + edIPPort->text().toStdString() + "' is not a valid integer value");
  }
  values.push_back(DwordValue("IPPort", static_cast<std::uint16_t>(*ipPort)));
  values.push_back(DwordValue("ReadTotalTimeout", *total));
  values.push_back(DwordValue("ReadNextByteTimeout", *nextByte));
  values.push_back(DwordValue("WaitPortTimeout", *waitPort));
  StoreChanges(FEdit, values, kCaptions);
  MapChosenPorts();
}

void TComSetupDialog::MapChosenPorts() {
  // A link made is taken off the list, so a second Ok after a failure
  // makes only the links still missing.
  for (auto link = FPortLinks.begin(); link != FPortLinks.end(); link = FPortLinks.erase(link)) {
    if (const auto failed = ostrel::MapPort(link->first, link->second)) {
      throw TTerminalError("Не удалось связать COM" + std::to_string(link->first) + ": " + *failed);
    }
  }
}

}  // namespace zterm
