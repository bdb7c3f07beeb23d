#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

class QQmlEngine;

namespace kvr {

// What the screens need of the locale runtime: the current locale, every
// locale's own name for the language list, and the plural rules. Texts
// themselves come from qsTranslate(group, baseText). Given an engine, it
// retranslates that engine whenever the current translations change, so the
// screens switch language while they run.
class TranslationProvider : public QObject {
    Q_OBJECT
    // Language tag of the current locale ("en", "zh-HK", "zh-TW").
    Q_PROPERTY(QString locale READ locale NOTIFY localeChanged)
    // The current locale's own name.
    Q_PROPERTY(QString localeName READ localeName NOTIFY localeChanged)
    // Tags of every locale, base first.
    Q_PROPERTY(QStringList locales READ locales CONSTANT)
public:
    explicit TranslationProvider(QQmlEngine *engine = nullptr, QObject *parent = nullptr);

    QString locale() const;
    QString localeName() const;
    QStringList locales() const;

    // The own name of the locale that a tag selects.
    Q_INVOKABLE QString localeNameOf(const QString &tag) const;
    // The form for a count by the current locale's cardinal rule; `forms`
    // may hold "zero", "one" and "other".
    Q_INVOKABLE QString plural(qint64 count, const QVariantMap &forms) const;
    // The same by the ordinal rule.
    Q_INVOKABLE QString ordinal(qint64 count, const QVariantMap &forms) const;

signals:
    void localeChanged();
};

} // namespace kvr
