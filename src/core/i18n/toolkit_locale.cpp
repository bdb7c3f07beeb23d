/*
 * Gives Qt itself a simplified Chinese default locale and two translators: Qt's own catalogue and
 * a small built-in table for dialog texts. The default locale is set on each call, the translators
 * only on the first. Both have the application object as parent, so it must exist by then.
 */
#include "core/i18n/toolkit_locale.h"

#include "core/logging/logger.h"

#include <QCoreApplication>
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
    // No file is loaded into this translator, so the base class would report it as empty, and
    // installTranslator() would then send no QEvent::LanguageChange.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        struct Text {
            const char *context;
            const char *source;
            const char *chinese;
        };
        static const Text texts[] = {
            {"FileDialog", "File name", "文件名"},
            {"FileDialog", "Filter", "筛选"},
            {"MessageDialog", "Show Details...", "显示详情..."},
            {"MessageDialog", "Hide Details...", "隐藏详情..."},
        };
        for (const Text &text : texts) {
            if (qstrcmp(context, text.context) == 0 && qstrcmp(sourceText, text.source) == 0)
                return QString::fromUtf8(text.chinese);
        }
        // A null string makes Qt ask the next installed translator.
        return {};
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
    // The `applied` flag is already set, so a failed load is not tried again and the built-in
    // dialog texts stay installed.
    if (!table->load(chinese, QStringLiteral("qt"), QStringLiteral("_"), folder)) {
        log.warning(QStringLiteral("Qt's Chinese texts were not found in ") + folder);
        delete table;
        return;
    }
    QCoreApplication::installTranslator(table);
}

} // namespace kvr
