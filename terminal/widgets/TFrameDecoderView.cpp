#include "TFrameDecoderView.h"

#include <QColor>
#include <QHeaderView>

#include "THistoryModel.h"
#include "frame_decoder.h"
#include "request_texts.h"

namespace zterm {
namespace {

enum Column { kField, kWire, kValue, kNote };

QString Hex(const Bytes& bytes) { return QString::fromStdString(StrToHex(bytes)); }

// Light backgrounds, so that the text stays black and readable on each.
QColor FieldColour(FieldKind kind) {
  switch (kind) {
    case FieldKind::Noise:
    case FieldKind::Ignored:
      return QColor(0xE0, 0xE0, 0xE0);
    case FieldKind::Echo:
      return QColor(0xD7, 0xD4, 0xF0);
    case FieldKind::Start:
    case FieldKind::End:
      return QColor(0xC8, 0xE6, 0xC9);
    case FieldKind::Address:
      return QColor(0xFF, 0xF3, 0xC4);
    case FieldKind::Sequence:
      return QColor(0xFF, 0xE0, 0xB2);
    case FieldKind::Command:
    case FieldKind::StatusMark:
      return QColor(0xBB, 0xDE, 0xFB);
    case FieldKind::Status:
      return QColor(0xFF, 0xCD, 0xD2);
    case FieldKind::Data:
      return QColor(0xE0, 0xF7, 0xFA);
    case FieldKind::Checksum:
      return QColor(0xE1, 0xD5, 0xF0);
    case FieldKind::Unfinished:
      return QColor(0xFF, 0xCC, 0xBC);
  }
  return Qt::white;
}

const char* ModeName(std::uint32_t mode) {
  switch (mode) {
    case 1:
      return "Сумма";
    case 2:
      return "CRC16";
    case 3:
      return "FCS";
    default:
      return "(нет)";
  }
}

// The bytes on the wire, an escape pair in brackets: 12 [FF 01] 34.
QString WireText(const FrameField& field) {
  QStringList parts;
  for (const WireByte& unit : field.bytes) {
    parts << (unit.Stuffed() ? '[' + Hex(unit.wire) + ']' : Hex(unit.wire));
  }
  return parts.join(' ');
}

QString ValueText(const FrameField& field) {
  Bytes values;
  for (const WireByte& unit : field.bytes) values.push_back(unit.value);
  return Hex(values);
}

QString StuffingNote(const FrameField& field) {
  QStringList pairs;
  for (const WireByte& unit : field.bytes) {
    if (unit.Stuffed()) pairs << Hex(unit.wire) + " → " + Hex({unit.value});
  }
  return pairs.isEmpty() ? QString() : "замена " + pairs.join(", ");
}

QString ChecksumNote(const DecodedFrame& frame) {
  if (!frame.checksumValid) return {};
  if (*frame.checksumValid) return "верна";
  return frame.expectedChecksum.empty() ? QString("неверна")
                                        : "неверна, ожидалась " + Hex(frame.expectedChecksum);
}

// The fields of the data by the entry's layout, under the data's row.
void AddDataFields(QTreeWidgetItem* data, const DecodedFields& fields) {
  for (const FieldLine& line : FieldLines(fields)) {
    auto* item = new QTreeWidgetItem(data);
    item->setText(kField, QString::fromStdString(line.path));
    item->setText(kWire, Hex(line.field->bytes));
    item->setText(kValue, QString::fromStdString(line.field->text));
    item->setText(kNote, QString::fromStdString(line.field->problem));
  }
  if (!fields.rest.empty()) {
    auto* item = new QTreeWidgetItem(data, {"(ещё)", Hex(fields.rest)});
    item->setText(kNote, "после разметки");
  }
  if (!fields.error.empty()) {
    auto* item = new QTreeWidgetItem(data, {"(конец данных)"});
    item->setText(kNote, QString::fromStdString(fields.error));
    item->setForeground(kNote, QColor(0xB7, 0x1C, 0x1C));
  }
}

void AddFields(QTreeWidgetItem* parent, const FrameRules& rules, const DecodedFrame& frame,
               const std::optional<DecodedFields>& dataFields = std::nullopt) {
  for (const FrameField& field : frame.fields) {
    auto* item = new QTreeWidgetItem(parent);
    if (field.kind == FieldKind::Data && dataFields) AddDataFields(item, *dataFields);
    QString name = FieldName(field.kind);
    QString note = StuffingNote(field);
    if (field.kind == FieldKind::Checksum) {
      name += QString(" (%1)").arg(ModeName(rules.checkMode));
      const QString verdict = ChecksumNote(frame);
      note = note.isEmpty() ? verdict : verdict + "; " + note;
    }
    item->setText(kField, name);
    item->setText(kWire, WireText(field));
    item->setText(kValue, ValueText(field));
    item->setText(kNote, note);
    for (int column = kField; column <= kNote; ++column) {
      item->setBackground(column, FieldColour(field.kind));
      item->setForeground(column, Qt::black);
    }
    if (field.kind == FieldKind::Checksum && frame.checksumValid == false) {
      item->setForeground(kNote, QColor(0xB7, 0x1C, 0x1C));
    }
  }
}

QString AnswerVerdict(const TExchangeRecord& record, const DecodedAnswer& answer) {
  QStringList notes;
  if (answer.verdict) {
    notes << ResultText(*answer.verdict);
  } else {
    notes << (record.received.empty() ? "ничего не получено" : "кадр ответа не получен");
  }
  if (answer.isEcho) notes << "за ответ принято эхо запроса";
  if (record.receivedCut > 0) {
    notes << QString("первые %1 байт полученного не сохранены").arg(record.receivedCut);
  }
  return notes.join("; ");
}

// A frame's row spans the columns, so that no long line of bytes widens
// the fields' columns.
QTreeWidgetItem* FrameRow(QTreeWidget* tree, const QString& text) {
  auto* row = new QTreeWidgetItem(tree, {text});
  row->setFirstColumnSpanned(true);
  return row;
}

}  // namespace

TFrameDecoderView::TFrameDecoderView(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(4);
  setHeaderLabels({"Поле", "На линии", "Значение", "Проверка"});
  setRootIsDecorated(true);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  header()->setStretchLastSection(true);
}

void TFrameDecoderView::Show(const TExchangeRecord* record) {
  clear();
  if (!record) return;
  if (record->request.empty()) {
    FrameRow(this, "Запрос: не отправлен");
  } else {
    AddFields(FrameRow(this, "Запрос"), record->rules,
              DecodeRequest(record->rules, record->request), ParamFieldsOf(*record));
  }
  const DecodedAnswer answer = DecodeAnswer(record->rules, record->received, record->request);
  // The data the library returned is the frame's data field only in a
  // data answer of this exchange's own.
  const bool own = answer.verdict == 0 && !answer.isEcho;
  AddFields(FrameRow(this, "Ответ: " + AnswerVerdict(*record, answer)), record->rules, answer,
            own ? AnswerFieldsOf(*record) : std::nullopt);
  expandAll();
}

}  // namespace zterm
