#pragma once

#include <QString>
#include <string>

class QFileDialog;

namespace zterm {

// The file picked in dialog, named as the system names files (C:\... on
// Windows, where Qt's own form is C:/...), for every text that shows it.
QString ChosenFile(const QFileDialog& dialog);

// The whole of a file the user picked, read while the window waits: only
// a regular file of at most limit bytes, so that a FIFO picked in a dialog
// cannot hold the window for good, and a device or a huge file picked by
// mistake cannot take seconds and gigabytes before its reader refuses it.
// Throws TTerminalError saying why the file cannot be read.
std::string ReadWholeFile(const QString& path, qint64 limit);

}  // namespace zterm
