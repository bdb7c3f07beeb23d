#include "core/i18n/toolkit_locale.h"

#include "core/logging/logger.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kvr {

namespace {

const Logger log("LocaleSettings");

// The texts of Qt Quick's own file and message dialogs, which Qt's Chinese
// catalogue does not carry.
class DialogTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        static const QHash<QByteArray, QString> texts{
            {QByteArrayLiteral("FileDialog\x1fFile name"), QStringLiteral("文件名")},
            {QByteArrayLiteral("FileDialog\x1fFilter"), QStringLiteral("筛选")},
            {QByteArrayLiteral("MessageDialog\x1fShow Details..."), QStringLiteral("显示详情...")},
            {QByteArrayLiteral("MessageDialog\x1fHide Details..."), QStringLiteral("隐藏详情...")},
        };
        return texts.value(QByteArray(context) + '\x1f' + sourceText);
    }
};

} // namespace

void applyToolkitLocale()
{
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    QLocale::setDefault(chinese);
    static bool applied = false;
    if (applied)
        return;
    applied = true;
    QCoreApplication::installTranslator(new DialogTexts(QCoreApplication::instance()));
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
}

} // namespace kvr
