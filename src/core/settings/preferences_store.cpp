/*
 * Keeps preferences in two in-memory JSON maps, each backed by its own file, and picks the map by
 * whether the key is listed as secret. Opening loads both files; after that, getters look only at
 * memory and check the JSON type before answering. The typed setters and remove() all go through
 * set(), which changes the map and then has persist() rewrite the one file that belongs to it.
 */
#include "core/settings/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace kvr {

namespace {

constexpr int kFormat = 1;
constexpr auto kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// A missing file reads as an empty map, so a first start succeeds. A file that exists must hold an
// object with an object under "values"; an empty file already fails as a parse error.
QJsonObject readValues(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        throw StoreError(QStringLiteral("cannot parse %1: %2").arg(path, error.errorString()));
    const QJsonObject root = doc.object();
    if (!doc.isObject() || !root.value(QStringLiteral("values")).isObject())
        throw StoreError(QStringLiteral("cannot parse %1: not a preferences file").arg(path));
    return root.value(QStringLiteral("values")).toObject();
}

} // namespace

// Both lookup and storage route by this list, so a value already saved in the settings file is no
// longer found once its key is added here.
const QStringList &PreferencesStore::secretKeys()
{
    static const QStringList keys = {
        QStringLiteral("cv_security_context"),
        QStringLiteral("cv_token"),
        QStringLiteral("cv_pan_pass_map"),
        QStringLiteral("cv_pan_pass_key"),
    };
    return keys;
}

bool PreferencesStore::isSecret(const QString &key) { return secretKeys().contains(key); }

std::unique_ptr<PreferencesStore> PreferencesStore::open(const QString &dir)
{
    QDir().mkpath(dir);
    // The owner's execute bit is needed to enter the directory; without it the files inside could
    // not be opened.
    QFile::setPermissions(dir, kOwnerOnlyFile | QFileDevice::ExeOwner);
    std::unique_ptr<PreferencesStore> store(new PreferencesStore(dir));
    store->m_values = readValues(dir + QLatin1Char('/') + settingsFileName());
    store->m_secrets = readValues(dir + QLatin1Char('/') + secretsFileName());
    return store;
}

QJsonValue PreferencesStore::value(const QString &key) const
{
    return isSecret(key) ? m_secrets.value(key) : m_values.value(key);
}

bool PreferencesStore::contains(const QString &key) const
{
    const auto v = value(key);
    // A stored JSON null counts as absent, just like a missing key.
    return !v.isUndefined() && !v.isNull();
}

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    const auto v = value(key);
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const
{
    const auto v = value(key);
    return v.isBool() ? std::optional(v.toBool()) : std::nullopt;
}

std::optional<qint64> PreferencesStore::getInt(const QString &key) const
{
    const auto v = value(key);
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // JSON has one number type, so whole numbers are told apart by a round trip: 53317 survives
    // it, while 1.5 becomes 1 and reads as absent.
    if (d != static_cast<double>(static_cast<qint64>(d)))
        return std::nullopt;
    // Taken from the JSON value rather than from d, because a double cannot hold every integer
    // above 2^53.
    return v.toInteger();
}

std::optional<double> PreferencesStore::getDouble(const QString &key) const
{
    const auto v = value(key);
    return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt;
}

std::optional<QStringList> PreferencesStore::getStringList(const QString &key) const
{
    const auto v = value(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList list;
    for (const auto &item : v.toArray()) {
        // One item of another type makes the whole list absent, whereas an empty array gives an
        // empty list.
        if (!item.isString())
            return std::nullopt;
        list << item.toString();
    }
    return list;
}

void PreferencesStore::setString(const QString &key, const QString &value) { set(key, value); }
void PreferencesStore::setBool(const QString &key, bool value) { set(key, value); }
void PreferencesStore::setInt(const QString &key, qint64 value) { set(key, value); }
void PreferencesStore::setDouble(const QString &key, double value) { set(key, value); }
void PreferencesStore::setStringList(const QString &key, const QStringList &value)
{
    set(key, QJsonArray::fromStringList(value));
}

void PreferencesStore::remove(const QString &key) { set(key, QJsonValue(QJsonValue::Undefined)); }

void PreferencesStore::set(const QString &key, const QJsonValue &value)
{
    const bool secret = isSecret(key);
    QJsonObject &target = secret ? m_secrets : m_values;
    // Undefined is the marker remove() passes to delete the key.
    if (value.isUndefined())
        target.remove(key);
    else
        target.insert(key, value);
    persist(secret);
}

void PreferencesStore::persist(bool secret)
{
    const QString path = m_dir + QLatin1Char('/') + (secret ? secretsFileName() : settingsFileName());
    QJsonObject root;
    root.insert(QStringLiteral("format"), kFormat);
    root.insert(QStringLiteral("values"), secret ? m_secrets : m_values);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw StoreError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    // Owner-only before any byte is written, so a secret is never readable by others.
    file.setPermissions(kOwnerOnlyFile);
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    // Also reports a failure of the write above, since QSaveFile remembers it and then refuses to
    // replace the old file.
    if (!file.commit())
        throw StoreError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace kvr
