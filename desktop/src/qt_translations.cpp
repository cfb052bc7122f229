#include "desktop/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace vardex {

bool InstallCzechQtTranslations(QCoreApplication& aApp) {
  // Owned by the application, so that it lives as long as the texts it translates.
  auto* translator = new QTranslator(&aApp);
  if (!translator->load(QLocale(QLocale::Czech, QLocale::Czechia), "qtbase", "_",
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace vardex
