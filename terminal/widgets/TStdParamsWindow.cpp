/*
 * Keeps one 32-bit serial number in step between a hex box, a decimal box and the per-user store,
 * and posts insertion requests to the target window. FSerial is the value and the boxes are views
 * of it: typing in one box updates FSerial and rewrites the other, while the +1 button rewrites
 * both. FStoredSerial remembers what the store held, so that closing can pass on where this window
 * started. ShowAboutBox stands apart and shares no state with the window.
 */
#include "TStdParamsWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "TKeyFilter.h"
#include "TMainWindow.h"
#include "error_report.h"
#include "hex_text.h"
#include "reg_helpers.h"
#include "screen_room.h"
#include "settings.h"
#include "terminal_error.h"
#include "widget_look.h"

namespace zterm {
namespace {

// The date/time button's picture: a clock face at ten past ten.
QIcon ClockIcon(const QPalette& palette) {
  QPixmap picture(24, 24);
  picture.fill(Qt::transparent);
  QPainter paint(&picture);
  paint.setRenderHint(QPainter::Antialiasing);
  paint.setPen(QPen(palette.color(QPalette::ButtonText), 2));
  paint.setBrush(palette.color(QPalette::Base));
  paint.drawEllipse(QRectF(2, 2, 20, 20));
  paint.drawLine(QPointF(12, 12), QPointF(12, 6));
  paint.drawLine(QPointF(12, 12), QPointF(16.5, 14.5));
  return QIcon(picture);
}

}  // namespace

// The target is also the Qt parent, so this window is destroyed along with it and FTarget does not
// outlive its object.
TStdParamsWindow::TStdParamsWindow(QWidget* target)
    : QWidget(target, Qt::Tool | Qt::WindowStaysOnTopHint),
      FTarget(target),
      FPlacement(this, "ParamWindow") {
  setObjectName("TStdParamsWindow");
  setWindowTitle("Параметры");
  auto* grid = new QGridLayout(this);
  grid->setSizeConstraint(QLayout::SetFixedSize);
  // A picture above its caption, as the date/time button shows it.
  btnTime = new QToolButton;
  btnTime->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  btnTime->setIcon(ClockIcon(palette()));
  btnTime->setIconSize(QSize(24, 24));
  btnTime->setText("Дата/время");
  btnTime->setObjectName("btnTime");
  // English among the Russian texts, as the users know the window.
  btnTime->setToolTip("Insert current time");
  btnTime->setFixedSize(129, 49);
  auto* bevel = new QFrame;
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  btnSerial = new QPushButton("Серийный номер");
  btnSerial->setObjectName("btnSerial");
  edHex = new QLineEdit;
  edHex->setObjectName("edHex");
  edDec = new QLineEdit;
  edDec->setObjectName("edDec");
  btnInc = new QPushButton("+1");
  btnInc->setObjectName("btnInc");
  btnInc->setFixedWidth(33);
  btnInc->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  grid->addWidget(btnTime, 0, 0, 1, 3, Qt::AlignHCenter);
  grid->addWidget(bevel, 1, 0, 1, 3);
  grid->addWidget(btnSerial, 2, 0, 1, 3, Qt::AlignHCenter);
  grid->addWidget(new QLabel("Hex"), 3, 0);
  grid->addWidget(edHex, 3, 1);
  grid->addWidget(new QLabel("Dec"), 4, 0);
  grid->addWidget(edDec, 4, 1);
  grid->addWidget(btnInc, 3, 2, 2, 1);

  connect(btnTime, &QToolButton::clicked, this, Guarded(this, &TStdParamsWindow::btnTimeClick));
  connect(btnSerial, &QPushButton::clicked, this, Guarded(this, &TStdParamsWindow::btnSerialClick));
  connect(btnInc, &QPushButton::clicked, this, Guarded(this, &TStdParamsWindow::btnIncClick));
  // textEdited comes only from the user's own typing, never from the
  // window rewriting a box, so the two boxes never feed each other.
  connect(edHex, &QLineEdit::textEdited, this, Guarded(this, &TStdParamsWindow::edHexChange));
  connect(edDec, &QLineEdit::textEdited, this, Guarded(this, &TStdParamsWindow::edDecChange));
  (new TKeyFilter(this, TKeyFilter::HexDigitOrBlank, true))->Watch(edHex);
  (new TKeyFilter(this, TKeyFilter::Digit, true))->Watch(edDec);
  // Needs both boxes to exist, because it ends in ShowSerial(), which writes to them.
  FormCreate();
  FPlacement.Restore();
  KeepOnScreenWhenShown(this);
}

void TStdParamsWindow::FormCreate() {
  FSerial = ReadStoredSerial();
  FStoredSerial = FSerial;
  ShowSerial();
}

// Both go to the user's store; when both fail it is for one reason, and
// one message about the serial number says it.
void TStdParamsWindow::FormClose() {
  // A failed placement save is only noted here, so that the serial number still gets its turn; the
  // note is thrown at the very end, when nothing else failed.
  std::string placeNotStored;
  try {
    FPlacement.Save();
  } catch (const TTerminalError& e) {
    placeNotStored = e.what();
  }
  // Passes the old stored value beside the new one. The answer may be another number than FSerial,
  // and the window then takes that one over.
  const std::optional<std::uint32_t> stored = StoreSerialAfter(FStoredSerial, FSerial);
  if (!stored) throw TTerminalError("Не удалось сохранить серийный номер: " + LastWriteProblem());
  // Another terminal or a run went further meanwhile: this window goes on
  // from there too.
  FStoredSerial = *stored;
  if (FSerial != *stored) SetSerial(*stored);
  if (!placeNotStored.empty()) throw TTerminalError(placeNotStored);
}

// Hides the window first, so that it is gone before an error box can appear. Ignoring the event
// keeps Qt from closing the window itself, and a failed save does not throw into Qt's event code.
void TStdParamsWindow::closeEvent(QCloseEvent* e) {
  hide();
  e->ignore();
  RunGuarded(this, [this] { FormClose(); });
}

void TStdParamsWindow::ShowSerial() {
  edDec->setText(QString::number(FSerial));
  // Eight digits, zero-padded: 255 shows as 000000FF.
  edHex->setText(QString("%1").arg(FSerial, 8, 16, QChar('0')).toUpper());
}

void TStdParamsWindow::btnTimeClick() {
  // postEvent takes ownership of the heap event and returns at once; the target handles it later
  // from its event loop.
  QCoreApplication::postEvent(FTarget, new TInsertParamEvent(0, 0));
}

void TStdParamsWindow::btnSerialClick() {
  // The cast keeps the 32 bits but not the sign: 4294967295 travels as -1, and a cast back to
  // unsigned restores it.
  QCoreApplication::postEvent(FTarget, new TInsertParamEvent(1, static_cast<qint32>(FSerial)));
}

void TStdParamsWindow::SetSerial(std::uint32_t serial) {
  FSerial = serial;
  ShowSerial();
}

void TStdParamsWindow::btnIncClick() {
  // Unsigned, so 4294967295 steps on to 0.
  ++FSerial;
  ShowSerial();
}

// Rebuilds the number from the left: 1F gives 1, then 1 * 16 + 15 = 31. Blanks are skipped and an
// empty box means 0. Beyond eight digits the leading ones drop out of the 32 bits. The hex box is
// not rewritten, which leaves the user's cursor alone.
void TStdParamsWindow::edHexChange() {
  FSerial = 0;
  for (const QChar c : edHex->text()) {
    if (c == ' ') continue;
    FSerial = FSerial * 16 + static_cast<std::uint32_t>(HexDigitValue(c.toLatin1()));
  }
  edDec->setText(QString::number(FSerial));
}

// An empty box counts as 0. Text that does not parse throws before FSerial is assigned, so the
// number and the hex box keep their former values while the error is shown.
void TStdParamsWindow::edDecChange() {
  const QString text = edDec->text();
  std::uint32_t value = 0;
  if (!text.isEmpty()) {
    bool ok = false;
    value = static_cast<std::uint32_t>(text.toInt(&ok));
    if (!ok)
      throw TTerminalError(QString("'%1' is not a valid integer value").arg(text).toStdString());
  }
  FSerial = value;
  edHex->setText(QString("%1").arg(FSerial, 8, 16, QChar('0')).toUpper());
}

void ShowAboutBox(QWidget* owner) {
  QDialog box(owner);
  box.setObjectName("TAboutBox");
  box.setWindowTitle("О программе");
  auto* column = new QVBoxLayout(&box);
  column->setSizeConstraint(QLayout::SetFixedSize);
  auto* panel = new QFrame;
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* lines = new QVBoxLayout(panel);
  auto* product = new QLabel("Тестирование и настройка считывателя Zorvan");
  product->setObjectName("ProductName");
  auto* version = new QLabel("Version 1.0");
  version->setObjectName("Version");
  for (QLabel* label : {product, version}) {
    label->setAlignment(Qt::AlignCenter);
    lines->addWidget(label);
  }
  lines->setContentsMargins(40, 40, 40, 40);
  column->addWidget(panel);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("OKButton");
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  column->addWidget(buttons, 0, Qt::AlignHCenter);
  CentreOnScreen(&box);
  // Returns only when the box is closed, so the box can live on the stack.
  box.exec();
}

}  // namespace zterm
