#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>

namespace kvr::test {

// A D-Bus daemon of the test's own, so nothing reaches the real desktop.
// available() is false when dbus-daemon is not installed.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    bool available() const { return !m_address.isEmpty(); }
    // A new connection to the bus (one per side of a conversation).
    QDBusConnection connect(const QString &name);

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

} // namespace kvr::test
