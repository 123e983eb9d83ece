#include "THistoryModel.h"

#include <QSaveFile>
#include <algorithm>

#include "request_texts.h"
#include "terminal_error.h"

namespace zterm {
namespace {

// The fields of a row: the table's columns, then what the copied and
// exported lines add after them (the reason, both frames and a sequence
// step's verdict).
enum Column {
  kTime,
  kAddress,
  kCommand,
  kFunction,
  kResult,
  kData,
  kElapsed,
  kParams,
  kReason,
  kRequest,
  kReceived,
  kVerdict,
  kColumnCount
};
const QStringList kColumns = {"Время",     "Адрес",  "Команда",          "Функция",
                              "Результат", "Данные", "Время выполнения", "Параметры"};
const QStringList kExtraColumns = {"Причина", "Запрос", "Ответ", "Проверка"};
// Shown in the table after its columns, not copied or exported among them:
// the answer's fields by name have columns of their own in a CSV that asks
// for them.
const int kFieldsColumn = static_cast<int>(kColumns.size());
// And a sequence step's verdict after them.
const int kVerdictColumn = kFieldsColumn + 1;

std::optional<DecodedFields> FieldsBy(const std::string& text, const Bytes& data) {
  if (text.empty()) return std::nullopt;
  try {
    const FieldLayout layout = ParseLayout(text);
    if (layout.Empty()) return std::nullopt;
    return DecodeFields(layout, data);
  } catch (const TTerminalError&) {
    return std::nullopt;
  }
}

QString FieldsText(const TExchangeRecord& record) {
  const auto fields = AnswerFieldsOf(record);
  return fields ? QString::fromStdString(FieldsSummary(*fields)) : QString();
}

QString Hex(const Bytes& bytes) { return QString::fromStdString(StrToHex(bytes)); }

}  // namespace

std::optional<DecodedFields> AnswerFieldsOf(const TExchangeRecord& record) {
  if (record.code != 0) return std::nullopt;
  return FieldsBy(record.answerFields, record.answerData);
}

std::optional<DecodedFields> ParamFieldsOf(const TExchangeRecord& record) {
  return FieldsBy(record.paramFields, record.params);
}

THistoryModel::THistoryModel(int cap, QObject* parent) : QAbstractTableModel(parent), cap_(cap) {}

void THistoryModel::Add(TExchangeRecord record) {
  if (record.received.size() > kKeptReceived) {
    const std::size_t cut = record.received.size() - kKeptReceived;
    record.received.erase(record.received.begin(),
                          record.received.begin() + static_cast<std::ptrdiff_t>(cut));
    record.receivedCut += cut;
  }
  if (static_cast<int>(records_.size()) >= cap_) {
    beginRemoveRows({}, 0, 0);
    records_.pop_front();
    endRemoveRows();
  }
  const int row = static_cast<int>(records_.size());
  beginInsertRows({}, row, row);
  records_.push_back(std::move(record));
  endInsertRows();
}

void THistoryModel::Clear() {
  beginResetModel();
  records_.clear();
  endResetModel();
}

QString THistoryModel::Field(const TExchangeRecord& r, int column) {
  switch (column) {
    case kTime:
      return r.time.toString("HH:mm:ss.zzz");
    case kAddress:
      return Hex({r.address});
    case kCommand:
      return r.commandText;
    case kFunction:
      return r.functionText;
    case kResult:
      return ResultText(r.code);
    case kData:
      return r.answerData.empty() ? QString("Отсутствуют") : Hex(r.answerData);
    case kElapsed:
      return ElapsedText(r.ms).trimmed();
    case kParams:
      return Hex(r.params);
    case kReason:
      return r.reason;
    case kRequest:
      return Hex(r.request);
    case kReceived:
      return Hex(r.received);
    case kVerdict:
      return r.verdict;
  }
  return {};
}

QStringList THistoryModel::Fields(const TExchangeRecord& record) {
  QStringList fields;
  for (int column = 0; column < kColumnCount; ++column) {
    fields << Field(record, column);
  }
  return fields;
}

QString THistoryModel::RowsText(const QList<int>& rows) const {
  QString text;
  for (int row : rows) {
    if (row < 0 || row >= rowCount()) continue;
    text += Fields(Record(row)).join('\t') + '\n';
  }
  return text;
}

namespace {

// RFC 4180: a field with a comma, a quote or a line break is quoted, and
// its quotes are doubled.
QString CsvField(const QString& field) {
  if (!field.contains(',') && !field.contains('"') && !field.contains('\n') &&
      !field.contains('\r')) {
    return field;
  }
  QString quoted = field;
  quoted.replace('"', "\"\"");
  return '"' + quoted + '"';
}

}  // namespace

QString CsvLine(const QStringList& fields) {
  QStringList out;
  for (const QString& field : fields) out << CsvField(field);
  return out.join(',') + "\r\n";
}

QByteArray THistoryModel::Csv(bool fieldColumns) const {
  std::vector<std::string> paths;
  std::vector<std::vector<std::pair<std::string, std::string>>> values;
  for (const TExchangeRecord& record : records_) {
    values.emplace_back();
    const auto fields = fieldColumns ? AnswerFieldsOf(record) : std::nullopt;
    if (!fields) continue;
    for (const FieldLine& line : FieldLines(*fields)) {
      if (std::find(paths.begin(), paths.end(), line.path) == paths.end()) {
        paths.push_back(line.path);
      }
      values.back().emplace_back(line.path, line.field->text);
    }
  }
  QStringList header = kColumns + kExtraColumns;
  for (const std::string& path : paths) header << QString::fromStdString(path);
  QString text = CsvLine(header);
  for (std::size_t i = 0; i < records_.size(); ++i) {
    QStringList line = Fields(records_[i]);
    for (const std::string& path : paths) {
      const auto found = std::find_if(values[i].begin(), values[i].end(),
                                      [&](const auto& value) { return value.first == path; });
      line << (found == values[i].end() ? QString() : QString::fromStdString(found->second));
    }
    text += CsvLine(line);
  }
  // A byte-order mark first: without it a spreadsheet on Windows reads the
  // UTF-8 as its ANSI code page, and the Cyrillic as gibberish.
  return "\xEF\xBB\xBF" + text.toUtf8();
}

void THistoryModel::ExportCsv(const QString& path, bool fieldColumns) const {
  QSaveFile file(path);
  const QByteArray csv = Csv(fieldColumns);
  if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit()) {
    throw TTerminalError(QString("Не удается записать историю обменов в файл %1: %2")
                             .arg(path, file.errorString())
                             .toStdString());
  }
}

int THistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int THistoryModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kVerdictColumn + 1;
}

QVariant THistoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TExchangeRecord& record = Record(index.row());
  if (role == Qt::DisplayRole) {
    if (index.column() == kFieldsColumn) return FieldsText(record);
    return Field(record, index.column() == kVerdictColumn ? kVerdict : index.column());
  }
  if (role == Qt::ToolTipRole && index.column() == kResult && !record.reason.isEmpty()) {
    return record.reason;
  }
  return {};
}

QVariant THistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (section == kFieldsColumn) return QString("Поля");
  return section == kVerdictColumn ? QString("Проверка") : kColumns.value(section);
}

}  // namespace zterm
