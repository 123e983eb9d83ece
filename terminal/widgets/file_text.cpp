/*
 * Turns a picked file into text, or into an error that names the file and the reason: each refusal
 * goes through Unreadable, which throws.
 */
#include "file_text.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "terminal_error.h"

namespace zterm {
namespace {

[[noreturn]] void Unreadable(const QString& path, const QString& why) {
  throw TTerminalError(QString("Не удается прочитать файл %1: %2").arg(path, why).toStdString());
}

}  // namespace

QString ChosenFile(const QFileDialog& dialog) {
  return QDir::toNativeSeparators(dialog.selectedFiles().value(0));
}

std::string ReadWholeFile(const QString& path, qint64 limit) {
  const QFileInfo info(path);
  const QString tooLarge = limit >= (qint64{1} << 20)
                               ? QString("файл больше %1 МиБ.").arg(limit >> 20)
                               : QString("файл больше %1 байт.").arg(limit);
  // Checked before open(), which can block on a FIFO. A missing path passes on to open(), whose
  // own error text then tells why.
  if (info.exists() && !info.isFile()) Unreadable(path, "это не обычный файл.");
  if (info.size() > limit) Unreadable(path, tooLarge);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) Unreadable(path, file.errorString());
  // It may have grown since.
  const QByteArray text = file.read(limit + 1);
  // One byte past the limit was asked for, so a longer file shows itself here.
  if (text.size() > limit) Unreadable(path, tooLarge);
  return text.toStdString();
}

}  // namespace zterm
