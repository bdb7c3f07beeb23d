#pragma once

#include "model/error.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kvr {

// A failed read or write of the preferences files.
class StoreError : public Error {
public:
    explicit StoreError(const QString &message) : Error(ErrorKind::settings, message) {}
};

// The key-value preferences store: typed values under string keys, all held in
// memory and loaded once. Every write changes the in-memory value at once and
// then replaces the file atomically (write to a temporary file, fsync, rename),
// so a crash never leaves a half-written file.
//
// On disk it is two JSON files in the application-support folder (0700):
//   settings.json  {"format": 1, "values": {"cv_port": 53317, ...}}
//   secrets.json   the same layout, mode 0600, for the keys of secretKeys()
//                  (the TLS identity, the cloud token, drive passwords and
//                  the drive-password key).
// Values are JSON strings, booleans, numbers (integers and doubles) and arrays
// of strings. A value of the wrong type reads as absent.
class PreferencesStore {
public:
    // Opens the store in `dir`; throws StoreError when a file exists but cannot
    // be read or parsed.
    static std::unique_ptr<PreferencesStore> open(const QString &dir);

    static const QStringList &secretKeys();
    static QString settingsFileName() { return QStringLiteral("settings.json"); }
    static QString secretsFileName() { return QStringLiteral("secrets.json"); }

    bool contains(const QString &key) const;
    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;

    // Each setter persists the file that holds the key; throws StoreError when
    // writing fails (the in-memory value keeps the new value, as the next
    // successful write will persist it).
    void setString(const QString &key, const QString &value);
    void setBool(const QString &key, bool value);
    void setInt(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setStringList(const QString &key, const QStringList &value);
    void remove(const QString &key);

    QString dir() const { return m_dir; }

private:
    explicit PreferencesStore(QString dir) : m_dir(std::move(dir)) {}
    void set(const QString &key, const QJsonValue &value);
    void persist(bool secret);
    static bool isSecret(const QString &key);
    QJsonValue value(const QString &key) const;

    QString m_dir;
    QJsonObject m_values;
    QJsonObject m_secrets;
};

} // namespace kvr
