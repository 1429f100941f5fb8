#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace app {

bool UseJapanese() {
  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  QLocale::setDefault(japanese);
  // Lives as long as the application: an installed translator must not go away.
  static QTranslator* const qtTexts = new QTranslator(QCoreApplication::instance());
  if (!qtTexts->isEmpty()) {
    return true;
  }
  if (!qtTexts->load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  return QCoreApplication::installTranslator(qtTexts);
}

}  // namespace app
