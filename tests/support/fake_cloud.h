#pragma once

#include "cloud/api/cloud_api_config.h"
#include "model/cloud/account.h"
#include "cloud/model/cloud_device.h"
#include "fake_cloud_content.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

namespace kvr::test {

// An in-process stand-in for the maker's cloud on loopback. It checks what
// every request carries (tenant, build number, client tag, signature, token,
// body encryption) and notes each problem on the request; it keeps users,
// tokens with expiry and devices, and can be told to misbehave once.
class FakeCloud : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;
        QUrlQuery query;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray rawBody;                    // as it came
        QByteArray body;                       // decrypted, or the raw multipart form
        std::optional<qint64> userId;          // of a valid bearer token
        QStringList problems;                  // what did not follow the rules
    };

    enum class Fault {
        code401,    // {"code":401,...}
        code4016,   // {"code":4016,...}
        code4022,   // {"code":4022,...}
        nullMsg,    // {"code":0,"msg":null}
        notJson,    // a body that is not JSON
        http500,    // HTTP status 500
        silence,    // never answers
        dropAnswer, // handles the request, then closes the connection without answering
    };

    // The SMS code scenes the cloud issues codes for: signing in (and
    // registering) and resetting a password. Any other scene is refused.
    static constexpr int kLoginScene = 1;
    static constexpr int kResetPasswordScene = 4;

    // Listens on loopback, or on `address` (e.g. any address of a test host,
    // for instances on other test hosts); the client configuration names
    // 127.0.0.1 unless a single address was given.
    explicit FakeCloud(CloudApiConfig config, QObject *parent = nullptr,
                       const QHostAddress &address = QHostAddress::LocalHost);
    quint16 port() const { return m_server.serverPort(); }
    ~FakeCloud() override;

    // The configuration a client needs to reach this cloud.
    CloudApiConfig clientConfig() const { return m_config; }

    qint64 addUser(const QString &mobile, const QString &password, const Account &profile);
    std::optional<Account> profile(qint64 userId) const;
    // The last SMS code sent to a mobile number for a scene.
    QString smsCode(const QString &mobile, int scene) const
    {
        return m_smsCodes.value(mobile + '#' + QString::number(scene));
    }
    void setTokenLifetime(qint64 ms) { m_tokenLifetimeMs = ms; }
    // Signs a user in directly (as another device would).
    QString issueToken(qint64 userId);
    void expireTokens();
    bool tokenValid(const QString &accessToken) const;
    void setMaxDevices(int max) { m_maxDevices = max; }
    // The addresses the cloud reports for a registered device (a text of
    // addresses separated by ",", or none).
    void setSeenAddresses(std::optional<QString> text) { m_seenAddresses = std::move(text); }
    // Registers a device of an account, as another instance would: one
    // already registered under its did for that account is replaced where
    // it is listed. The device record keeps the certificate fingerprint it
    // is given (as a registration's does).
    void addDevice(const CloudDevice &device);
    QList<CloudDevice> devices(qint64 userId) const;

    // Keeps connections open between requests, as a real server does; by
    // default each answer closes its connection.
    void setKeepAlive(bool on) { m_keepAlive = on; }

    // The next request to `path` (any path when empty; with this query
    // item, when one is given) gets this fault.
    void failNext(Fault fault, const QString &path = {}, const QPair<QString, QString> &queryItem = {});
    // Requests to `path` (with this query item, when one is given) wait for
    // their answers until releaseAnswers, which answers them as the cloud
    // stands then.
    void holdAnswers(const QString &path, const QPair<QString, QString> &queryItem = {})
    {
        m_heldPath = path;
        m_heldQueryItem = queryItem;
    }
    void releaseAnswers();

    // Messages, storage configurations, cloud settings and drives.
    FakeCloudContent &content() { return m_content; }

    const QList<Request> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    // Every problem of every request this cloud was sent (clearRequests
    // keeps them), as "<path>: <problem>".
    const QStringList &problemsSeen() const { return m_problemsSeen; }
    // The last request to a path; fails the test when there was none.
    Request last(const QString &path) const;

private:
    struct User {
        qint64 id = 0;
        QString mobile;
        QString password;
        Account profile;
    };
    struct Session {
        qint64 userId = 0;
        qint64 expiresTime = 0;
    };

    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, Request request);
    void check(Request &request) const;
    QJsonObject answer(Request &request);
    void reply(QTcpSocket *socket, int status, const QByteArray &body);
    QJsonObject tokenAnswer(qint64 userId);
    User *userByMobile(const QString &mobile);

    CloudApiConfig m_config;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_hung;
    QString m_heldPath;
    QPair<QString, QString> m_heldQueryItem;
    QList<QPair<QPointer<QTcpSocket>, Request>> m_held;
    QList<Request> m_requests;
    QStringList m_problemsSeen;
    struct PlannedFault {
        QString path;
        QPair<QString, QString> queryItem;
        Fault fault;
    };
    QList<PlannedFault> m_faults;
    QList<User> m_users;
    QHash<QString, Session> m_sessions;
    QHash<QString, QString> m_smsCodes;
    QList<CloudDevice> m_devices;
    FakeCloudContent m_content;
    std::optional<QString> m_seenAddresses;
    qint64 m_tokenLifetimeMs = 3600 * 1000;
    int m_maxDevices = 5;
    bool m_keepAlive = false;
    qint64 m_nextId = 1;
};

} // namespace kvr::test
