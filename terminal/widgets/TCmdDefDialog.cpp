#include "TCmdDefDialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "TFieldLayoutBox.h"
#include "THexSpinBox.h"
#include "terminal_error.h"
#include "widget_look.h"

namespace zterm {
namespace {

// A code that may not be changed shows on the button face.
void Freeze(QWidget* box) {
  box->setEnabled(false);
  SetBoxLook(box, false);
}

void ColourCode(THexSpinBox* box, bool taken) {
  QPalette look = box->palette();
  look.setColor(QPalette::Text, taken ? Qt::red : QApplication::palette().color(QPalette::Text));
  box->setPalette(look);
}

}  // namespace

TCmdDefDialog::TCmdDefDialog(QWidget* owner) : TSetupDialog(owner, "Команда") {
  setObjectName("TCmdDefDialog");
  auto* form = new QFormLayout;
  edName = new QLineEdit;
  edName->setObjectName("edName");
  edName->setMinimumWidth(300);
  edCmd = new THexSpinBox(nullptr, 1);
  edCmd->setObjectName("edCmd");
  edCmd->setRange(0, 255);
  edFunc = new THexSpinBox(nullptr, 1);
  edFunc->setObjectName("edFunc");
  edFunc->setRange(0, 255);
  edParamLen = new THexSpinBox(nullptr, 1);
  edParamLen->setObjectName("edParamLen");
  edParamLen->setRange(0, 31);
  Memo = new QPlainTextEdit;
  Memo->setObjectName("Memo");
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Tab moves on to the buttons; a description needs no tab characters.
  Memo->setTabChangesFocus(true);
  form->addRow(new QLabel("Название"));
  form->addRow(edName);
  form->addRow(new QLabel("Команда"), edCmd);
  form->addRow(new QLabel("Функция"), edFunc);
  form->addRow(new QLabel("Длина парамертов, байт"), edParamLen);
  form->addRow(new QLabel("Описание"));
  form->addRow(Memo);
  // The layouts beside the entry's own fields: the dialog grows wider,
  // not taller.
  gbParamFields = new TFieldLayoutBox(TFieldLayoutBox::Part::Params);
  gbAnswerFields = new TFieldLayoutBox(TFieldLayoutBox::Part::Answer);
  auto* layouts = new QVBoxLayout;
  layouts->addWidget(gbParamFields);
  layouts->addWidget(gbAnswerFields);
  auto* row = new QHBoxLayout;
  row->addLayout(form);
  row->addLayout(layouts, 1);
  Body()->addLayout(row);
  connect(edParamLen, &QSpinBox::valueChanged, gbParamFields, &TFieldLayoutBox::SetParamLen);
  connect(edCmd, &QSpinBox::valueChanged, this, &TCmdDefDialog::edCmdChange);
  connect(edFunc, &QSpinBox::valueChanged, this, &TCmdDefDialog::edFuncChange);
}

TCmdDefDialog::~TCmdDefDialog() = default;

void TCmdDefDialog::PrepareCmd(std::uint8_t code, const CodeSet& used, bool changeable) {
  FIsCmd = true;
  edCmd->setValue(code);
  if (!changeable) Freeze(edCmd);
  Freeze(edFunc);
  FUsedCmds = used;
}

void TCmdDefDialog::PrepareFunc(std::uint8_t cmdCode, std::uint8_t funcCode, bool changeable,
                                const CodeSet& used) {
  FIsCmd = false;
  edCmd->setValue(cmdCode);
  Freeze(edCmd);
  edFunc->setValue(funcCode);
  if (!changeable) Freeze(edFunc);
  FUsedFuncs = used;
}

void TCmdDefDialog::Edit(TCmd* entry) {
  Cmd = entry;
  edName->setText(QString::fromStdString(entry->Name));
  edParamLen->setValue(entry->ParamLen);
  Memo->setPlainText(QString::fromStdString(entry->Desc));
  gbParamFields->SetLayoutText(entry->ParamFields);
  gbAnswerFields->SetLayoutText(entry->AnswerFields);
}

void TCmdDefDialog::edCmdChange() {
  ColourCode(edCmd, FUsedCmds.test(static_cast<std::size_t>(edCmd->value())));
}

void TCmdDefDialog::edFuncChange() {
  ColourCode(edFunc, FUsedFuncs.test(static_cast<std::size_t>(edFunc->value())));
}

void TCmdDefDialog::done(int result) {
  TSetupDialog::done(result);
  // What the user typed cannot be stored where he meant it: once he has
  // read why, the dialog goes, and the editor shows the catalogue as it is.
  if (FCatalogueChanged && result == QDialog::Accepted) TSetupDialog::done(QDialog::Rejected);
}

void TCmdDefDialog::FormCloseQuery() {
  if (edName->text().isEmpty()) throw TTerminalError("Должно быь задано имя.");
  if (FUsedCmds.test(static_cast<std::size_t>(edCmd->value()))) {
    throw TTerminalError("Недопустимый код команды.");
  }
  if (FUsedFuncs.test(static_cast<std::size_t>(edFunc->value()))) {
    throw TTerminalError("Недопустимый код функции.");
  }
  // The entry is defined on a copy: one that could not be stored must
  // leave the tree's entry as it was, and no new entry appears.
  TCmd entry = Cmd ? *Cmd : TCmd();
  entry.CmdCode = static_cast<std::uint8_t>(edCmd->value());
  entry.FuncCode = FIsCmd ? -1 : edFunc->value();
  entry.Name = edName->text().toStdString();
  // The description keeps CR LF between its lines, as catalogues hold it.
  entry.Desc = Memo->toPlainText().replace("\n", "\r\n").toStdString();
  entry.ParamLen = edParamLen->value();
  entry.ParamFields = gbParamFields->LayoutText();
  entry.AnswerFields = gbAnswerFields->LayoutText();
  // A layout that cannot be read, or takes other than ParamLen bytes, is
  // refused with what is wrong, and the dialog stays open.
  entry.Layouts();
  try {
    entry.Save(Cmd ? TSaveCheck::Existing : TSaveCheck::New);
  } catch (const TCatalogueChanged&) {
    FCatalogueChanged = true;
    throw;
  }
  // Stored whole: a damaged entry is mended.
  entry.Damage.clear();
  if (Cmd) {
    *Cmd = std::move(entry);
  } else {
    FNewEntry = std::make_unique<TCmd>(std::move(entry));
    Cmd = FNewEntry.get();
  }
}

}  // namespace zterm
