/*
 * Edits one field layout in two forms, a table and a line of text, and reports below them what the
 * layout amounts to. The text is the master copy: LayoutText reads it alone, and the report is
 * worked out from it. A change in the table is written to the text, and typed text is parsed back
 * into the table; either way ShowState runs last. The flag filling_ keeps the table's own
 * refilling from counting as a user's change, and the table is left ending in an empty row for the
 * next field.
 */
#include "TFieldLayoutBox.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "field_codec.h"
#include "field_layout.h"
#include "terminal_error.h"
#include "widget_look.h"

namespace zterm {
namespace {

// The order is shared with the header labels and with the cells array in FillTable, so a column
// added or moved here has to change there too.
enum Column { kName, kType, kLength, kNames, kColumns };

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.c_str()); }

// The type column offers the type words and takes any typed one.
class TTypeDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex&) const override {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    for (const std::string& word : TypeWords()) box->addItem(FromUtf8(word));
    return box;
  }
  // The box is editable, so a type that is not among the offered words is still shown when the
  // cell is opened, not replaced by the first word.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    static_cast<QComboBox*>(editor)->setCurrentText(index.data().toString());
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    // Setting the model's data makes the table emit itemChanged, which is how a chosen type gets
    // to TableChanged and so into the text.
    model->setData(index, static_cast<QComboBox*>(editor)->currentText());
  }
};

// A cell nobody has filled has no item, as in a row just inserted; it reads as empty text.
std::string CellText(const QTableWidget* table, int row, int column) {
  const QTableWidgetItem* item = table->item(row, column);
  return item ? item->text().toStdString() : std::string();
}

}  // namespace

TFieldLayoutBox::TFieldLayoutBox(Part part, QWidget* parent)
    : QGroupBox(part == Part::Params ? "Разметка параметров" : "Разметка ответа", parent),
      part_(part) {
  setObjectName(part == Part::Params ? "gbParamFields" : "gbAnswerFields");
  tblFields = Named(new QTableWidget(0, kColumns), "tblFields");
  tblFields->setHorizontalHeaderLabels({"Поле", "Тип", "Длина", "Имена"});
  tblFields->horizontalHeader()->setStretchLastSection(true);
  tblFields->verticalHeader()->setVisible(false);
  // The table does not take ownership of a delegate, so the delegate gets the table as its parent.
  tblFields->setItemDelegateForColumn(kType, new TTypeDelegate(tblFields));
  // Tab leaves the table, as it leaves every other field; while a cell is
  // typed it moves on to the next cell.
  tblFields->setTabKeyNavigation(false);
  tblFields->setMinimumSize(380, 120);
  btnRemoveField = Named(new QPushButton("Удалить поле"), "btnRemoveField");
  // In a dialog an auto-default button can be pressed by Enter, which here would remove a field.
  btnRemoveField->setAutoDefault(false);
  edLayout = Named(new QLineEdit, "edLayout");
  edLayout->setToolTip(
      "Разметка текстом: «имя: тип; …», например «mode: u8{0=выкл, 1=вкл}; serial: u32le»");
  memoFields = Named(new QPlainTextEdit, "memoFields");
  memoFields->setReadOnly(true);
  memoFields->setMaximumHeight(90);
  SetBoxLook(memoFields, false);

  auto* column = new QVBoxLayout(this);
  column->addWidget(tblFields, 1);
  auto* text = new QHBoxLayout;
  auto* textLabel = new QLabel("Текст");
  textLabel->setBuddy(edLayout);
  text->addWidget(textLabel);
  text->addWidget(edLayout, 1);
  text->addWidget(btnRemoveField);
  column->addLayout(text);
  // For parameters edExample stays null, so it may be used only where the part is Answer.
  if (part_ == Part::Answer) {
    edExample = Named(new QLineEdit, "edExample");
    auto* example = new QHBoxLayout;
    auto* exampleLabel = new QLabel("Пример ответа");
    exampleLabel->setBuddy(edExample);
    example->addWidget(exampleLabel);
    example->addWidget(edExample, 1);
    column->addLayout(example);
    connect(edExample, &QLineEdit::textChanged, this, &TFieldLayoutBox::ShowState);
  }
  column->addWidget(memoFields);

  tblFields->installEventFilter(this);
  connect(tblFields, &QTableWidget::itemChanged, this, &TFieldLayoutBox::TableChanged);
  // textEdited comes from typing only, not from setText. With textChanged, the text written by
  // TableChanged would come back through TextEdited and refill the table while the user is working
  // in it.
  connect(edLayout, &QLineEdit::textEdited, this, &TFieldLayoutBox::TextEdited);
  connect(btnRemoveField, &QPushButton::clicked, this, &TFieldLayoutBox::RemoveField);
  KeepOneEmptyRow();
  ShowState();
}

// Enter ends the cell being typed, as in any table, and never reaches the
// dialog's "Ok": a layout half typed would be stored (or refused) by it.
bool TFieldLayoutBox::eventFilter(QObject* watched, QEvent* e) {
  if (watched == tblFields && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      e->accept();
      return true;
    }
  }
  return QGroupBox::eventFilter(watched, e);
}

void TFieldLayoutBox::SetLayoutText(const std::string& text) {
  edLayout->setText(FromUtf8(text));
  FillTable(text);
  ShowState();
}

std::string TFieldLayoutBox::LayoutText() const { return edLayout->text().trimmed().toStdString(); }

// The length does not alter the layout, only the verdict on it, so neither the text nor the table
// is touched.
void TFieldLayoutBox::SetParamLen(int paramLen) {
  paramLen_ = paramLen;
  ShowState();
}

// The table is rewritten as text whatever it holds: a row still being
// typed shows what it lacks.
void TFieldLayoutBox::TableChanged() {
  if (filling_) return;
  std::vector<LayoutRow> rows;
  for (int row = 0; row < tblFields->rowCount(); ++row) {
    rows.push_back({CellText(tblFields, row, kName), CellText(tblFields, row, kType),
                    CellText(tblFields, row, kLength), CellText(tblFields, row, kNames)});
  }
  edLayout->setText(FromUtf8(RowsText(rows)));
  KeepOneEmptyRow();
  ShowState();
}

// The text goes into the table only once it reads: the table would lose
// what it cannot show.
void TFieldLayoutBox::TextEdited() {
  FillTable(LayoutText());
  ShowState();
}

// With two fields the table has rows 0 to 2: rows 0 and 1 can go, row 2 is the empty one and
// stays, and -1 means no current cell. Removing a row emits no itemChanged, so TableChanged is
// called by hand.
void TFieldLayoutBox::RemoveField() {
  const int row = tblFields->currentRow();
  if (row < 0 || row >= tblFields->rowCount() - 1) return;
  tblFields->removeRow(row);
  TableChanged();
}

void TFieldLayoutBox::FillTable(const std::string& text) {
  std::vector<LayoutRow> rows;
  try {
    // Parsing comes before the first change to the table, so text that does not parse leaves the
    // rows as they were.
    rows = LayoutRows(ParseLayout(text));
  } catch (const TTerminalError&) {
    return;
  }
  // Each setItem below emits itemChanged; without the flag the first cell would make TableChanged
  // overwrite the text with a table only partly filled.
  filling_ = true;
  tblFields->setRowCount(0);
  for (const LayoutRow& r : rows) {
    const int row = tblFields->rowCount();
    tblFields->insertRow(row);
    const std::string cells[kColumns] = {r.name, r.type, r.length, r.names};
    for (int c = 0; c < kColumns; ++c) {
      tblFields->setItem(row, c, new QTableWidgetItem(FromUtf8(cells[c])));
    }
  }
  filling_ = false;
  KeepOneEmptyRow();
}

// A new field is typed into the empty row at the end, which is then no
// longer the last.
void TFieldLayoutBox::KeepOneEmptyRow() {
  // In a table without rows last is -1, the loop is skipped and a row goes in at 0. If the last of
  // three rows has text in any column, an empty one is added at 3.
  const int last = tblFields->rowCount() - 1;
  bool lastEmpty = last >= 0;
  for (int c = 0; last >= 0 && c < kColumns; ++c) {
    if (!CellText(tblFields, last, c).empty()) lastEmpty = false;
  }
  if (lastEmpty) return;
  filling_ = true;
  tblFields->insertRow(last + 1);
  filling_ = false;
}

void TFieldLayoutBox::ShowState() {
  QString state;
  try {
    const FieldLayout layout = ParseLayout(LayoutText());
    if (part_ == Part::Params) {
      // An empty layout is checked against the length as well, before the message for it is
      // chosen.
      CheckParamLayout(layout, paramLen_);
      state = layout.Empty()
                  ? "Разметки нет: параметры задаются байтами."
                  : QString("Разметка занимает %1 байт, как длина параметров.").arg(paramLen_);
    } else if (layout.Empty()) {
      state = "Разметки нет: ответ показывается байтами.";
    } else {
      Bytes example;
      try {
        // Upper-casing first lets the example be typed in small letters: "0a ff" is converted as
        // "0A FF".
        example = HexToStr(edExample->text().toUpper().toStdString());
      } catch (const TTerminalError&) {
        // Replaces the converter's own message with one that names the example; the outer catch
        // then shows it like a layout error.
        throw TTerminalError("Пример ответа — не hex: цифры 0-9 и A-F, пробелы между байтами.");
      }
      // A field's problem stands in brackets on its own line, so the other fields still show;
      // bytes left over and the decoder's error follow them.
      const DecodedFields decoded = DecodeFields(layout, example);
      for (const FieldLine& line : FieldLines(decoded)) {
        state += FromUtf8(line.path + " = " + line.field->text +
                          (line.field->problem.empty() ? "" : "  (" + line.field->problem + ")")) +
                 "\n";
      }
      if (!decoded.rest.empty()) state += FromUtf8("ещё " + StrToHex(decoded.rest)) + "\n";
      if (!decoded.error.empty()) state += FromUtf8(decoded.error) + "\n";
    }
  } catch (const TTerminalError& e) {
    state = FromUtf8(e.what());
  }
  memoFields->setPlainText(state.trimmed());
}

}  // namespace zterm
