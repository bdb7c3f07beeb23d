#pragma once

#include "cloud/api/resp.h"
#include "drive/webdav/dav_connection.h"

#include <QFuture>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace kvr {

// The handle on one drive: its key, server address, account and password, and
// one connection built on first use (on the thread that uses it). Copies share
// the connection. The printed form never holds the password.
class WebDavClient {
public:
    WebDavClient() = default;
    WebDavClient(QString key, QString url, QString user, QString password);

    QString key() const { return m_key; }
    QString url() const { return m_url; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }

    // The connection, started with the scheme learnt for this drive address and
    // account (or the one set by setBasicAuth).
    DavConnection &getClient() const;
    QFuture<QList<DavEntry>> readDir(const QString &path) const;
    // Lists "/"; answers code 0 "连接成功" or -1 and the error's sentence, which
    // the caller puts after its own words ("连接失败：", "解锁失败："). Never fails.
    // Remembers the scheme the server asked for when none is known yet.
    QFuture<Resp> isOnline() const;
    // Sends Basic credentials from the first request on.
    void setBasicAuth();
    // How long a request may stand still before it fails (the drive
    // transfers' stall time, transferStallProvider): every client of the
    // screens and the workers gets it.
    void setStallTimeout(std::chrono::milliseconds timeout);

    // Whether Basic was learnt for a drive address and account.
    static bool isBasicAuth(const QString &url, const QString &user);
    static std::optional<DavAuthType> learntScheme(const QString &url, const QString &user);

    QString toString() const;

private:
    QString m_key;
    QString m_url;
    QString m_user;
    QString m_password;
    bool m_forceBasic = false;
    std::optional<std::chrono::milliseconds> m_stallTimeout;
    std::shared_ptr<std::shared_ptr<DavConnection>> m_connection = std::make_shared<std::shared_ptr<DavConnection>>();
};

} // namespace kvr
