#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace kvr {

class Container;

// One file-helper conversation as its page drives it (QML type
// `FileHelperConversation`, import Qinghedu.State): with one own device, or
// with all of them. It names the conversation, syncs and pages it from the
// cloud, and sends through the cloud what the chat input holds. No
// operation throws into QML: failures are logged and told where the user
// waits for an answer.
class FileHelperConversation : public QObject {
    Q_OBJECT
    // The other device of the conversation (in the all-devices one, this
    // device's own record), as the map QML holds.
    Q_PROPERTY(QVariantMap device READ device WRITE setDevice NOTIFY deviceChanged)
    Q_PROPERTY(bool isAllDevices READ isAllDevices WRITE setIsAllDevices NOTIFY deviceChanged)
    // "all", or the key of this device and the other one.
    Q_PROPERTY(QString chatSearchKey READ chatSearchKey NOTIFY deviceChanged)
    // "all", or the other device's did.
    Q_PROPERTY(QString receiverDid READ receiverDid NOTIFY deviceChanged)
    Q_PROPERTY(QString title READ title NOTIFY deviceChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY deviceChanged)
    // A sync is under way; further syncs are ignored meanwhile.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
public:
    explicit FileHelperConversation(QObject *parent = nullptr);
    FileHelperConversation(Container &container, QObject *parent = nullptr);

    QVariantMap device() const { return m_device; }
    void setDevice(const QVariantMap &device);
    bool isAllDevices() const { return m_isAllDevices; }
    void setIsAllDevices(bool all);
    QString chatSearchKey() const;
    QString receiverDid() const;
    QString title() const;
    QString subtitle() const;
    bool loading() const { return m_loading; }

    // Fetches what is new in the cloud; 500 ms after the answer the loading
    // flag clears and, when asked, the answer's message is toasted.
    Q_INVOKABLE void refresh(bool showToast);
    // The next older page; nothing while signed out.
    Q_INVOKABLE void loadMore();
    // The chat input's send step: a text that is not blank goes by cloud;
    // then the outbox's files go by cloud once a storage is chosen (else the
    // storage settings open and the files stay). The files leave the outbox
    // only when the cloud accepted their message. False when there was
    // nothing to send.
    Q_INVOKABLE bool send(const QString &text);
    // Sends a failed message again: a text as a new message, a file message
    // for the files that did not go up.
    Q_INVOKABLE void retry(const QString &msgId);
    // A size in bytes as the screens show it.
    Q_INVOKABLE QString readableSize(double bytes) const;

signals:
    void deviceChanged();
    void loadingChanged();

private:
    QString ownDid() const;
    void sendFiles(const QStringList &paths);

    Container &m_container;
    QVariantMap m_device;
    bool m_isAllDevices = false;
    bool m_loading = false;
};

} // namespace kvr
