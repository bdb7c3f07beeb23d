#pragma once

#include "core/i18n/app_locale.h"
#include "core/i18n/translations.h"

#include <QLocale>
#include <QObject>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class QTranslator;

namespace kvr {

// The locale of the interface: the translations of every locale, the current
// locale (the base locale until one is chosen) and whether it follows the
// system's locale. It installs the current locale's translation table on the
// application, so qsTr/qsTranslate and QCoreApplication::translate answer in
// that locale; connect translationsChanged() to QQmlEngine::retranslate() to
// switch the screens while they run (TranslationProvider does this).
//
// Used on the main thread once the application object exists.
class LocaleSettings : public QObject {
    Q_OBJECT
public:
    static LocaleSettings &instance();
    ~LocaleSettings() override;

    // Switches to `locale` and stops following the system locale.
    AppLocale setLocale(AppLocale locale);
    // Switches to the best match for a language tag (the base locale for a
    // text that is no tag) and stops following the system locale.
    AppLocale setLocaleRaw(const QString &tag);
    // Switches to the best match for the system locale and follows it from
    // now on: a QEvent::LocaleChange on the application switches again.
    AppLocale useDeviceLocale();

    AppLocale currentLocale() const { return m_current.load(); }
    bool followsSystem() const { return m_followsSystem; }

    const Translations &current() const { return translations(currentLocale()); }
    const Translations &translations(AppLocale locale) const;

    // Rebuilds the translations of `locale` with other plural rules.
    void setPluralResolver(AppLocale locale, PluralRule cardinal, PluralRule ordinal);

    // Where the system locale comes from; QLocale::system() unless replaced (tests).
    using SystemLocaleSource = std::function<QLocale()>;
    void setSystemLocaleSource(SystemLocaleSource source);

signals:
    // The current translations changed: another locale, or new plural rules
    // for the current one.
    void translationsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    LocaleSettings();
    AppLocale systemLocale() const;
    void apply(AppLocale locale);
    void setFollowsSystem(bool follow);

    std::array<std::unique_ptr<QTranslator>, 3> m_tables;
    std::array<Translations, 3> m_translations;
    std::atomic<AppLocale> m_current{kBaseLocale};
    QTranslator *m_installed = nullptr;
    bool m_followsSystem = false;
    SystemLocaleSource m_systemLocale;
};

// Installs the plural rules of the two traditional locales; start-up calls it
// once, before any view exists.
void installPluralRules();

} // namespace kvr
