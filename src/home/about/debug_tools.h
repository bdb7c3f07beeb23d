#pragma once

#include "core/identity/security_context.h"
#include "core/logging/log_file.h"

#include <QObject>

namespace kvr {

class Container;

// The log files as the application-log page lists them (QML:
// `appLogListing`): newest listed first; why they could not be listed, in a
// sentence (the stack trace goes to the log),
// empty on success.
struct AppLogListing {
    Q_GADGET
    Q_PROPERTY(QList<kvr::LogFile> files MEMBER files CONSTANT)
    Q_PROPERTY(QString error MEMBER error CONSTANT)
public:
    QList<LogFile> files;
    QString error;

    bool operator==(const AppLogListing &) const = default;
};

// What the debug pages show (QML singleton `DebugTools`): the start
// arguments, the toolkit version, this device's TLS identity without its
// private key, the identity reset, the times of the in-app logs and the log
// files.
class DebugTools : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString appArguments READ appArguments CONSTANT)
    Q_PROPERTY(QString runtimeVersion READ runtimeVersion CONSTANT)
    Q_PROPERTY(QString certificateHash READ certificateHash NOTIFY securityChanged)
    Q_PROPERTY(QString certificate READ certificate NOTIFY securityChanged)
    Q_PROPERTY(QString publicKey READ publicKey NOTIFY securityChanged)
public:
    explicit DebugTools(Container &container, QObject *parent = nullptr);

    // The start arguments joined by blanks; empty without any.
    QString appArguments() const;
    QString runtimeVersion() const;
    QString certificateHash() const;
    QString certificate() const;
    QString publicKey() const;

    // A new identity; a failure is logged and the old one stays shown.
    Q_INVOKABLE void resetSecurity();
    // 24-hour local time with seconds of an in-app log entry's timestamp.
    Q_INVOKABLE QString logTime(const QVariant &timestamp) const;
    // The log files in the reverse of the listing's order, or why there are none.
    Q_INVOKABLE kvr::AppLogListing appLogs() const;

signals:
    void securityChanged();

private:
    const StoredSecurityContext &security() const;

    Container &m_container;
    mutable bool m_watchingSecurity = false;
};

} // namespace kvr
