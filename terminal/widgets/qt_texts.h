#pragma once

class QCoreApplication;

namespace zterm {

// Qt's own texts (the file dialog, the context menu of the edit boxes, the
// buttons of the message boxes) in Russian, as all of the terminal speaks.
// False when the translation is not installed; the texts stay English.
bool InstallQtTranslations(QCoreApplication* app);

}  // namespace zterm
