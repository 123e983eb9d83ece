#include "TMonitorModel.h"

#include <QColor>
#include <QDateTime>
#include <QSaveFile>
#include <sstream>

#include "frame_summary.h"
#include "ostrel232.h"
#include "pcapng_writer.h"
#include "result_texts.h"
#include "terminal_error.h"

namespace zterm {
namespace {

using zmon::MonitorEvent;

const QStringList kColumns = {"Время",   "№",       "Направление", "Кадр",      "Адрес",
                              "Номер",   "Команда", "Данные",      "Результат", "Задержка, мс",
                              "Отметки", "Байты"};

QString Hex(const Bytes& bytes) { return QString::fromStdString(StrToHex(bytes)); }
QString Hex(std::optional<std::uint8_t> b) { return b ? Hex(Bytes{*b}) : QString(); }

QString SideText(zmon::Side side) {
  switch (side) {
    case zmon::Side::Host:
      return "программа → считыватель";
    case zmon::Side::Reader:
      return "считыватель → программа";
    case zmon::Side::Shared:
      return "линия";
  }
  return {};
}

QString KindText(const MonitorEvent& e) {
  switch (e.kind) {
    case MonitorEvent::Kind::Frame:
      switch (e.role) {
        case zmon::Role::Request:
          return "запрос";
        case zmon::Role::Answer:
          return "ответ";
        case zmon::Role::Echo:
          return "эхо запроса";
        case zmon::Role::Stray:
          return "не ответ";
      }
      break;
    case MonitorEvent::Kind::Noise:
      return "шум";
    case MonitorEvent::Kind::Cut:
      return "кадр без конца";
    case MonitorEvent::Kind::NoAnswer:
      return "нет ответа";
    case MonitorEvent::Kind::Behind:
      return "не разобрано";
    case MonitorEvent::Kind::Mode:
      break;
  }
  return {};
}

QString MarksText(std::uint32_t marks) {
  static const std::pair<std::uint32_t, const char*> kNames[] = {
      {zmon::kBadChecksum, "неверная контрольная сумма"},
      {zmon::kWrongSequence, "чужой номер"},
      {zmon::kMalformed, "кадр не читается"},
      {zmon::kWithoutRequest, "ответ без запроса"},
      {zmon::kLate, "опоздал"},
      {zmon::kEcho, "эхо принято за ответ"},
  };
  QStringList names;
  for (const auto& [bit, name] : kNames) {
    if (marks & bit) names << name;
  }
  return names.join(", ");
}

bool Irregular(const MonitorEvent& e) {
  return e.marks != 0 || e.kind != MonitorEvent::Kind::Frame ||
         (e.verdict && *e.verdict != Z_OK && e.role == zmon::Role::Answer);
}

void WriteWhole(const QString& path, const QByteArray& bytes, const char* what) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    throw TTerminalError(QString("Не удается записать %1 в файл %2: %3")
                             .arg(what, path, file.errorString())
                             .toStdString());
  }
}

}  // namespace

TMonitorModel::TMonitorModel(int cap, QObject* parent) : QAbstractTableModel(parent), cap_(cap) {}

void TMonitorModel::Add(const MonitorEvent& event) {
  if (event.kind == MonitorEvent::Kind::Mode) return;
  if (static_cast<int>(rows_.size()) >= cap_) {
    beginRemoveRows({}, 0, 0);
    rows_.pop_front();
    endRemoveRows();
  }
  const int row = static_cast<int>(rows_.size());
  beginInsertRows({}, row, row);
  rows_.push_back(event);
  endInsertRows();
}

void TMonitorModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

const MonitorEvent* TMonitorModel::FindFrame(std::uint64_t number) const {
  for (const MonitorEvent& e : rows_) {
    if (e.kind == MonitorEvent::Kind::Frame && e.frame == number) return &e;
  }
  return nullptr;
}

const MonitorEvent* TMonitorModel::RequestOf(const MonitorEvent& e) const {
  return e.request != 0 ? FindFrame(e.request) : nullptr;
}

const MonitorEvent* TMonitorModel::AnswerTo(std::uint64_t request) const {
  for (const MonitorEvent& e : rows_) {
    if (e.kind == MonitorEvent::Kind::Frame && e.role == zmon::Role::Answer && e.request == request)
      return &e;
  }
  return nullptr;
}

TExchangeRecord TMonitorModel::Exchange(int row) const {
  const MonitorEvent& e = Event(row);
  TExchangeRecord r;
  r.rules = mode_;
  r.time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(e.timeUs / 1000)).time();
  const bool fromHost = e.side == zmon::Side::Host;
  if (e.kind == MonitorEvent::Kind::Frame && fromHost) {
    r.request = e.wire;
    if (const MonitorEvent* answer = AnswerTo(e.frame)) r.received = answer->wire;
  } else if (e.kind == MonitorEvent::Kind::NoAnswer) {
    r.request = e.wire;
  } else {
    if (e.request != 0) {
      if (const MonitorEvent* request = FindFrame(e.request)) r.request = request->wire;
    }
    r.received = e.wire;
  }
  return r;
}

QString TMonitorModel::Field(const MonitorEvent& e, int column) const {
  const zmon::FrameSummary s = zmon::Summarise(e.decoded);
  switch (column) {
    case Time:
      return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(e.timeUs / 1000))
                 .toString("HH:mm:ss.zzz") +
             QString("%1").arg(e.timeUs % 1000, 3, 10, QChar('0'));
    case Number:
      if (e.kind == MonitorEvent::Kind::Frame) return QString::number(e.frame);
      return e.request ? "к " + QString::number(e.request) : QString();
    case Direction:
      return e.kind == MonitorEvent::Kind::Behind ? QString() : SideText(e.side);
    case Kind:
      return KindText(e) + (e.request && e.kind == MonitorEvent::Kind::Frame
                                ? " на " + QString::number(e.request)
                                : QString());
    case Address:
      return Hex(s.address);
    case Sequence:
      return Hex(s.sequence);
    case Command: {
      if (s.status) return "статус " + Hex(s.status);
      if (!s.command) return {};
      const std::string name =
          e.role == zmon::Role::Request ? zmon::CommandName(catalogue_, *s.command, s.data) : "";
      return Hex(s.command) + (name.empty() ? QString() : " " + QString::fromStdString(name));
    }
    case Data:
      return Hex(s.data);
    case Result:
      return e.verdict ? QString::fromStdString(ResultText(*e.verdict, TextLanguage::Russian))
                       : QString();
    case Latency:
      return e.latencyUs ? QString::number(static_cast<double>(*e.latencyUs) / 1000, 'f', 3)
                         : QString();
    case Marks:
      if (e.kind == MonitorEvent::Kind::Behind)
        return QString("%1 байт не разобрано").arg(e.lostBytes);
      return MarksText(e.marks);
    case Wire:
      return Hex(e.wire);
    default:
      return {};
  }
}

void TMonitorModel::ExportCsv(const QString& path) const {
  QString text = CsvLine(kColumns);
  for (const MonitorEvent& e : rows_) {
    QStringList fields;
    for (int c = 0; c < ColumnCount; ++c) fields << Field(e, c);
    text += CsvLine(fields);
  }
  WriteWhole(path, text.toUtf8(), "запись монитора");
}

void TMonitorModel::ExportPcapng(const QString& path) const {
  std::ostringstream out;
  zmon::PcapngWriter writer(out);
  const std::string comment = zmon::ModeComment(mode_.checkMode, mode_.addressByte);
  for (const MonitorEvent& e : rows_) {
    const bool bytes = e.kind == MonitorEvent::Kind::Frame || e.kind == MonitorEvent::Kind::Noise ||
                       e.kind == MonitorEvent::Kind::Cut;
    if (bytes) writer.Write(e.side, e.timeUs, e.wire, comment);
  }
  const std::string capture = out.str();
  WriteWhole(path, QByteArray(capture.data(), static_cast<qsizetype>(capture.size())),
             "запись монитора");
}

int TMonitorModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TMonitorModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant TMonitorModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const MonitorEvent& e = Event(index.row());
  if (role == Qt::DisplayRole) return Field(e, index.column());
  if (role == Qt::ForegroundRole && Irregular(e)) return QColor(Qt::darkRed);
  if (role == Qt::ForegroundRole && e.side == zmon::Side::Reader) return QColor(Qt::darkGreen);
  if (role == Qt::ForegroundRole) return QColor(Qt::darkBlue);
  return {};
}

QVariant TMonitorModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  return kColumns.value(section);
}

void TMonitorFilter::SetFilter(std::optional<std::uint8_t> address,
                               std::optional<std::uint8_t> command, Results results) {
  address_ = address;
  command_ = command;
  results_ = results;
  invalidateFilter();
}

bool TMonitorFilter::filterAcceptsRow(int row, const QModelIndex&) const {
  const auto* model = static_cast<const TMonitorModel*>(sourceModel());
  const MonitorEvent& e = model->Event(row);
  // An answer goes with its request: the reader answers from address 00,
  // and a status answer carries no command.
  const MonitorEvent* request = model->RequestOf(e);
  const zmon::FrameSummary s = zmon::Summarise(request ? request->decoded : e.decoded);
  if (address_ && s.address != address_) return false;
  if (command_ && s.command != command_) return false;
  switch (results_) {
    case Results::All:
      return true;
    case Results::Success:
      return e.kind == MonitorEvent::Kind::Frame && !Irregular(e);
    case Results::Irregular:
      return Irregular(e);
  }
  return true;
}

}  // namespace zterm
