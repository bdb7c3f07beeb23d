#pragma once

#include "home/common/map_row_model.h"
#include "home/outbox/outbox_entry.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QList>

namespace kvr {

class Container;

// The web-send page: while it is shown the LAN server serves the page's files
// to browsers (with or without HTTPS, whatever the settings say); leaving it
// restarts the server from the settings. QML element `WebSendPageModel`.
class WebSendPageModel : public QObject {
    Q_OBJECT
    // The files to share: the outbox's entries.
    Q_PROPERTY(QList<kvr::OutboxEntry> files READ files WRITE setFiles NOTIFY filesChanged)
    // "initializing", "running", "error" or "stopping".
    Q_PROPERTY(QString pageState READ pageState NOTIFY changed)
    Q_PROPERTY(bool encrypted READ encrypted NOTIFY changed)
    Q_PROPERTY(QString startError READ startError NOTIFY changed)
    // "http(s)://<local address>:<port>", one per local address.
    Q_PROPERTY(QStringList addresses READ addresses NOTIFY changed)
    // The browsers' requests in the order they asked, one row each (roles
    // sessionId, deviceInfo, ip, waiting, and brokenOff: a download of an
    // accepted browser broke off), changed row by row.
    Q_PROPERTY(QObject *requests READ requests CONSTANT)
    // Browsers waiting for an answer; -1 while web send is off.
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY changed)
public:
    explicit WebSendPageModel(QObject *parent = nullptr);
    WebSendPageModel(Container &container, QObject *parent = nullptr);

    QList<OutboxEntry> files() const { return m_files; }
    void setFiles(const QList<OutboxEntry> &files);
    QString pageState() const { return m_pageState; }
    bool encrypted() const { return m_encrypted; }
    QString startError() const { return m_startError; }
    QStringList addresses() const;
    QObject *requests() const;
    int pendingCount() const;

    // (Re)starts the server with web send on, after a pause of 500 ms.
    Q_INVOKABLE void start(bool encrypted);
    // Restarts the server from the settings between two pauses of 250 ms,
    // then emits left(). A start still under way is not applied afterwards.
    Q_INVOKABLE void leave();
    Q_INVOKABLE void accept(const QString &sessionId);
    Q_INVOKABLE void decline(const QString &sessionId);
    // Puts the address on the clipboard and says so in the snack bar.
    Q_INVOKABLE void copy(const QString &address);

signals:
    void filesChanged();
    void changed();
    void left();

private:
    void setPageState(const QString &state);
    void revert();
    void refreshRequests();

    Container *m_container;
    MapRowModel *m_requests;
    QList<OutboxEntry> m_files;
    QString m_pageState = QStringLiteral("initializing");
    bool m_encrypted = false;
    QString m_startError;
    quint64 m_generation = 0; // a start or leave makes the starts before it stale
    QFuture<void> m_starting; // the server restart of the latest start
};

} // namespace kvr
