#include "TParamFieldsPanel.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "field_codec.h"
#include "terminal_error.h"
#include "widget_look.h"

namespace zterm {
namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.c_str()); }

QString NowText(DateParts parts) {
  const QDateTime now = QDateTime::currentDateTime();
  switch (parts) {
    case DateParts::Date:
      return now.toString("yyyy-MM-dd");
    case DateParts::Time:
      return now.toString("HH:mm:ss");
    case DateParts::DateAndTime:
      break;
  }
  return now.toString("yyyy-MM-dd HH:mm:ss");
}

}  // namespace

TParamFieldsPanel::TParamFieldsPanel(QWidget* parent) : QGroupBox("Параметры по полям:", parent) {
  setObjectName("pnlParamFields");
  auto* column = new QVBoxLayout(this);
  form_ = new QFormLayout;
  column->addLayout(form_);
  lblProblem = Named(new QLabel, "lblParamProblem");
  lblProblem->setWordWrap(true);
  QPalette red = lblProblem->palette();
  red.setColor(QPalette::WindowText, Qt::darkRed);
  lblProblem->setPalette(red);
  column->addWidget(lblProblem);
  setVisible(false);
}

void TParamFieldsPanel::SetFieldLayout(const FieldLayout& layout) {
  while (form_->rowCount() > 0) form_->removeRow(0);
  paths_.clear();
  kinds_.clear();
  editors_.clear();
  lblProblem->clear();
  layout_ = layout;
  for (const auto& [path, spec] : FieldPaths(layout_)) AddField(path, *spec);
  setVisible(!layout_.Empty());
}

void TParamFieldsPanel::SetProblem(const QString& why) {
  SetFieldLayout({});
  lblProblem->setText(why);
  setVisible(true);
}

void TParamFieldsPanel::AddField(const std::string& path, const FieldSpec& spec) {
  QWidget* editor;
  auto* row = new QHBoxLayout;
  if (spec.kind == FieldType::Enum) {
    auto* box = new QComboBox;
    // Editable, so that a value without a name can be typed as a number.
    box->setEditable(true);
    for (const auto& entry : spec.names) box->addItem(FromUtf8(entry.second));
    box->setCurrentIndex(-1);
    connect(box, &QComboBox::currentTextChanged, this, &TParamFieldsPanel::FieldEdited);
    editor = box;
  } else {
    auto* line = new QLineEdit;
    line->setToolTip(FromUtf8(TypeText(spec)));
    connect(line, &QLineEdit::textEdited, this, &TParamFieldsPanel::FieldEdited);
    editor = line;
  }
  editor->setObjectName(FromUtf8("field:" + path));
  row->addWidget(editor, 1);
  const bool counter = spec.kind == FieldType::Unsigned && spec.size == 4;
  if (spec.kind == FieldType::DateTime || counter) {
    auto* fill = new QToolButton;
    fill->setText(counter ? "№" : "Сейчас");
    fill->setToolTip(counter ? "Серийный номер из окна параметров" : "Текущие дата и время");
    fill->setObjectName(FromUtf8("fill:" + path));
    const int i = static_cast<int>(editors_.size());
    const DateParts parts = spec.parts;
    connect(fill, &QToolButton::clicked, this, [this, i, counter, parts] {
      SetText(i, counter ? QString::number(CurrentSerial ? CurrentSerial() : 0) : NowText(parts));
      FieldEdited();
    });
    row->addWidget(fill);
  }
  paths_.push_back(path);
  kinds_.push_back(spec.kind);
  editors_.push_back(editor);
  auto* label = new QLabel(FromUtf8(path));
  label->setBuddy(editor);
  form_->addRow(label, row);
}

QString TParamFieldsPanel::Text(int i) const {
  QWidget* editor = editors_[static_cast<std::size_t>(i)];
  if (auto* box = qobject_cast<QComboBox*>(editor)) return box->currentText();
  return static_cast<QLineEdit*>(editor)->text();
}

void TParamFieldsPanel::SetText(int i, const QString& text) {
  QWidget* editor = editors_[static_cast<std::size_t>(i)];
  const QSignalBlocker quiet(editor);
  if (auto* box = qobject_cast<QComboBox*>(editor)) {
    box->setCurrentText(text);
  } else {
    static_cast<QLineEdit*>(editor)->setText(text);
  }
}

// Until every field is given and sound the hex stays as it is, and what
// is missing or wrong is shown under the fields.
void TParamFieldsPanel::FieldEdited() {
  FieldValues values;
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    // A text may be empty, or begin or end with blanks: its zeros and
    // blanks are bytes like any other.
    const bool isText = kinds_[i] == FieldType::Text;
    const QString text = isText ? Text(static_cast<int>(i)) : Text(static_cast<int>(i)).trimmed();
    if (text.isEmpty() && !isText) {
      lblProblem->setText(FromUtf8("Не задано поле «" + paths_[i] + "»."));
      return;
    }
    values.emplace_back(paths_[i], text.toStdString());
  }
  try {
    const Bytes bytes = EncodeFields(layout_, values);
    lblProblem->clear();
    writing_ = true;
    if (OnBytes) OnBytes(bytes);
    writing_ = false;
  } catch (const TTerminalError& e) {
    writing_ = false;
    lblProblem->setText(FromUtf8(e.what()));
  }
}

void TParamFieldsPanel::ShowHex(const QString& hex) {
  if (writing_ || layout_.Empty()) return;
  Bytes bytes;
  try {
    bytes = HexToStr(hex.toStdString());
  } catch (const TTerminalError&) {
    return;
  }
  if (bytes.size() != FixedLength(layout_)) return;
  const DecodedFields decoded = DecodeFields(layout_, bytes);
  const auto lines = FieldLines(decoded);
  for (std::size_t i = 0; i < lines.size() && i < editors_.size(); ++i) {
    const DecodedField& f = *lines[i].field;
    // An enum's list holds its names: a named value is shown by its name.
    SetText(static_cast<int>(i),
            FromUtf8(f.kind == FieldType::Enum && !f.label.empty() ? f.label : f.text));
  }
  lblProblem->clear();
}

}  // namespace zterm
