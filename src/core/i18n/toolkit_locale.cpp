#include "core/i18n/toolkit_locale.h"

#include "core/logging/logger.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kvr {

namespace {
const Logger log("LocaleSettings");
} // namespace

void applyToolkitLocale()
{
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    QLocale::setDefault(chinese);
    static QTranslator *toolkitTexts = nullptr;
    if (toolkitTexts)
        return;
    // "qt" is the catalogue that pulls in qtbase, qtdeclarative and the
    // other modules' texts.
    auto *table = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!table->load(chinese, QStringLiteral("qt"), QStringLiteral("_"), folder)) {
        log.warning(QStringLiteral("Qt's Chinese texts were not found in ") + folder);
        delete table;
        return;
    }
    QCoreApplication::installTranslator(table);
    toolkitTexts = table;
}

} // namespace kvr
