/*
 * Loads Qt's Russian base translation from Qt's own translations folder and installs it for the
 * application.
 */
#include "qt_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zterm {

bool InstallQtTranslations(QCoreApplication* app) {
  // Owned by app, so an installed translator lasts as long as it does.
  auto* translator = new QTranslator(app);
  const bool loaded = translator->load(QLocale(QLocale::Russian), "qtbase", "_",
                                       QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  if (!loaded) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

}  // namespace zterm
