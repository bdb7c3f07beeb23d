#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace kvr::test {

// What the fake cloud keeps for signed-in users besides their account and
// devices: messages, storage usage reports, object-storage configurations,
// cloud settings, the catalogue of drive kinds and the users' drives. It
// checks the exact keys of each body it is sent and notes each problem.
class FakeCloudContent {
public:
    struct Usage {
        qint64 userId = 0;
        QJsonObject report;
    };

    // Answers a request to one of its paths, or none for any other path.
    std::optional<QJsonObject> answer(const QByteArray &method, const QString &path, const QUrlQuery &query,
                                      const QByteArray &body, qint64 userId, QStringList &problems);

    // A message as another device sent it; `msgData` is the plain content.
    void addMessage(qint64 userId, const QString &msgId, const QString &chatSearchKey, const QString &content,
                    qint64 createTime, int msgType = 0);
    // A history element exactly as given (for malformed ones).
    void addRawMessage(qint64 userId, const QJsonObject &element, qint64 createTime);
    QList<QJsonObject> messages(qint64 userId) const;
    // The most messages a history page lists, whatever page size is asked
    // for (none: as many as asked).
    void setMaxPageSize(std::optional<int> most) { m_maxPageSize = most; }
    const QList<Usage> &usageReports() const { return m_usage; }
    // Hands out object-storage addresses (method, object path) for the files
    // of file messages: an upload address per file when the message is sent,
    // a fresh download address per file each time a history page lists it.
    // Without it the addresses name an unreachable host.
    std::function<QString(const QByteArray &method, const QString &path)> presign;

    qint64 addStorageConfig(qint64 userId, QJsonObject config);
    QList<QJsonObject> storageConfigs(qint64 userId) const;
    // The configuration in use; none (-1) by default.
    void selectStorageConfig(qint64 userId, qint64 id) { m_selected.insert(userId, id); }
    qint64 selectedStorageConfig(qint64 userId) const { return m_selected.value(userId, -1); }
    // The settings object as the cloud answers it; `{}` answers only the id.
    void setUserConfig(qint64 userId, QJsonObject config) { m_userConfigs.insert(userId, std::move(config)); }
    QJsonObject userConfig(qint64 userId) const;

    void addPanKind(QJsonObject kind) { m_panKinds.append(std::move(kind)); }
    // A drive as the cloud keeps it (with "panId"); answered with its kind.
    qint64 addUserPan(qint64 userId, QJsonObject pan);
    QList<QJsonObject> userPans(qint64 userId) const;

private:
    struct Owned {
        qint64 userId = 0;
        QJsonObject value;
    };

    QJsonObject withKind(QJsonObject pan) const;
    QJsonObject withDownloadAddresses(QJsonObject message, qint64 userId) const;

    QList<Owned> m_messages; // with "createTime"
    QList<Usage> m_usage;
    QList<Owned> m_configs;
    QHash<qint64, qint64> m_selected;
    QHash<qint64, QJsonObject> m_userConfigs;
    QList<QJsonObject> m_panKinds;
    QList<Owned> m_pans;
    qint64 m_nextId = 100;
    std::optional<int> m_maxPageSize;
};

} // namespace kvr::test
