/*
 * Lets the user edit the exchange log's settings: file, date pattern, request and answer marks,
 * line length and a set of flags. The constructor builds the boxes, then FormCreate fills them
 * from TLogCfg and gives FEdit the values it read. Browse changes only the text of the file box.
 * FormCloseQuery checks the texts first and then passes all six values, with FEdit, to
 * StoreChanges; a failed check throws before that call. The main window reads the settings again
 * once the dialog has closed and hands them to the library.
 */
#include "TLogSetupDialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

#include "TSpinEdit.h"
#include "date_pattern.h"
#include "file_text.h"
#include "locale_dates.h"
#include "ostrel232.h"
#include "reg_helpers.h"
#include "settings.h"
#include "terminal_error.h"

namespace zterm {
namespace {

struct FlagBox {
  int tag;
  const char* caption;
};

// Each tag is a single bit of the Flags value, so the boxes combine by OR and are read back by
// AND. The order here sets the order of the rows and the object names: tag 64 belongs to
// CheckBox6. The length must equal that of FFlagBoxes, which the constructor fills by the same
// index.
constexpr std::array<FlagBox, 7> kFlags{{{1, "включать запросы"},
                                         {2, "включать ответы"},
                                         {4, "исключать эхо из ответа"},
                                         {8, "записывать дату/время"},
                                         {16, "записывать метки запроса/ответа"},
                                         {64, "формат даты по умолчанию"},
                                         {128, "data as memory dump"}}};

// The box is made without a parent; the layout it joins gives it one.
QLineEdit* Edit(const char* name) {
  auto* box = new QLineEdit;
  box->setObjectName(name);
  box->setMinimumWidth(260);
  return box;
}

// The main window hands each text to the library in a field of fixed
// size, with a zero byte after it. A longer text would be cut there
// without a word: the log would go to a file of another name, or carry
// cut marks. Refused here instead, before anything is stored.
void RequireFits(const QLineEdit* box, const char* what, std::size_t field) {
  const std::size_t limit = field - 1;
  // Counted in UTF-8 bytes, not letters, since toStdString stores the same encoding. With a field
  // of 16 bytes the limit is 15: seven Cyrillic letters (14 bytes) pass, eight (16 bytes) throw.
  if (static_cast<std::size_t>(box->text().toUtf8().size()) > limit) {
    throw TTerminalError(std::string(what) + " длиннее " + std::to_string(limit) +
                         " байт (буква кириллицы занимает два байта).");
  }
}

}  // namespace

TLogSetupDialog::TLogSetupDialog(QWidget* owner)
    : TSetupDialog(owner, "Настройка параметров журнала обмена") {
  setObjectName("TLogSetupDialog");
  auto* form = new QFormLayout;
  edLogFile = Edit("edLogFile");
  auto* browse = new QToolButton;
  browse->setObjectName("edLogFileBrowse");
  browse->setText("...");
  connect(browse, &QToolButton::clicked, this, &TLogSetupDialog::Browse);
  auto* file = new QHBoxLayout;
  file->addWidget(edLogFile);
  file->addWidget(browse);
  form->addRow(new QLabel("Имя файла"), file);
  edDateFmt = Edit("edDateFmt");
  edReqMark = Edit("edReqMark");
  edAnswMark = Edit("edAnswMark");
  form->addRow(new QLabel("Формат даты"), edDateFmt);
  form->addRow(new QLabel("Метка запроса"), edReqMark);
  form->addRow(new QLabel("Метка ответа"), edAnswMark);
  edLineLen = new TSpinEdit(nullptr, 10, 1);
  edLineLen->setObjectName("edLineLen");
  edLineLen->setRange(0, 255);
  form->addRow(new QLabel("Длина строки (0 - не переносить)"), edLineLen);
  for (std::size_t i = 0; i < kFlags.size(); ++i) {
    FFlagBoxes[i] = new QCheckBox(kFlags[i].caption);
    FFlagBoxes[i]->setObjectName(QString("CheckBox%1").arg(i + 1));
    // The bit travels with the box, so loading and storing need no index into kFlags.
    FFlagBoxes[i]->setProperty("tag", kFlags[i].tag);
    form->addRow(FFlagBoxes[i]);
  }
  Body()->addLayout(form);
  // Comes last because it writes to every box made above.
  FormCreate();
}

void TLogSetupDialog::FormCreate() {
  const TLogCfg cfg;
  const std::string file = cfg.GetFileName();
  const std::string pattern = cfg.GetDateFormat();
  const std::string reqMark = cfg.GetReqMark();
  const std::string answMark = cfg.GetAnswMark();
  const int wrap = cfg.GetWrapLimit();
  const int flags = cfg.GetFlags();
  // FEdit gets the values as read, not as the boxes show them: a stored limit of 300 is passed on
  // as 300, though the spin box then shows 255.
  FEdit.Opened({StringValue("FileName", file), StringValue("DateFormat", pattern),
                StringValue("ReqMark", reqMark), StringValue("AnswMark", answMark),
                DwordValue("WrapLimit", wrap), DwordValue("Flags", flags)});
  edLogFile->setText(QString::fromStdString(file));
  edDateFmt->setText(QString::fromStdString(pattern));
  edReqMark->setText(QString::fromStdString(reqMark));
  edAnswMark->setText(QString::fromStdString(answMark));
  edLineLen->setValue(wrap);  // brought to 0..255
  // Flags of 11 (1 + 2 + 8) tick the first, second and fourth boxes.
  for (QCheckBox* box : FFlagBoxes) box->setChecked((flags & box->property("tag").toInt()) != 0);
}

void TLogSetupDialog::Browse() {
  QFileDialog dialog(this, "Имя файла", ".", "Файлы журналов (*.log);;Все файлы (*.*)");
  dialog.setDefaultSuffix("LOG");
  // AnyFile accepts a name that does not exist yet, so a new log can be named here.
  dialog.setFileMode(QFileDialog::AnyFile);
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    edLogFile->setText(ChosenFile(dialog));
  }
}

void TLogSetupDialog::FormCloseQuery() {
  const std::string pattern = edDateFmt->text().toStdString();
  // The pattern is checked whatever the flag boxes say, the one for the default date format
  // included.
  if (!ostrel::IsAcceptablePattern(pattern, ostrel::CurrentDateLocale())) {
    throw TTerminalError("Неверно задан формат даты/времени.");
  }
  RequireFits(edLogFile, "Имя файла", sizeof(TLogParams::FileName));
  RequireFits(edDateFmt, "Формат даты", sizeof(TLogParams::DateFormat));
  RequireFits(edReqMark, "Метка запроса", sizeof(TLogParams::ReqMark));
  RequireFits(edAnswMark, "Метка ответа", sizeof(TLogParams::AnswMark));
  // Starts from zero, so a box left unticked clears its bit.
  int flags = 0;
  for (QCheckBox* box : FFlagBoxes) {
    if (box->isChecked()) flags |= box->property("tag").toInt();
  }
  StoreChanges(
      FEdit,
      {StringValue("FileName", edLogFile->text().toStdString()), StringValue("DateFormat", pattern),
       StringValue("ReqMark", edReqMark->text().toStdString()),
       StringValue("AnswMark", edAnswMark->text().toStdString()),
       DwordValue("WrapLimit", edLineLen->value()), DwordValue("Flags", flags)},
      {{"FileName", "Имя файла"},
       {"DateFormat", "Формат даты"},
       {"ReqMark", "Метка запроса"},
       {"AnswMark", "Метка ответа"},
       {"WrapLimit", "Длина строки"},
       {"Flags", "Состав журнала"}});
}

}  // namespace zterm
