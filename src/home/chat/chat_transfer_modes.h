#pragma once

#include "model/choice.h"
#include "nearby/chat/chat_state_provider.h"

#include <QObject>
#include <QPointer>

namespace kvr {

class Container;

// What the chat input shows and chooses about how a conversation's messages
// travel (QML type `ChatTransferModes`, import Qinghedu): the modes on
// offer, the chosen one of the conversation key, and how the two roads
// stand: the local network (the other device seen there and verified by its
// certificate, as a send over it needs; in the all-devices conversation,
// any device seen there) and the cloud (signed in; with one device, that
// device in the account's roster). Modes reach QML by name: "auto",
// "local", "remote".
class ChatTransferModes : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCloudChat READ isCloudChat WRITE setIsCloudChat NOTIFY modesChanged)
    Q_PROPERTY(bool isAllDevices READ isAllDevices WRITE setIsAllDevices NOTIFY modesChanged)
    // The conversation key the choice is kept under; empty for none.
    Q_PROPERTY(QString chatSearchKey READ chatSearchKey WRITE setChatSearchKey NOTIFY currentChanged)
    // The other device's certificate fingerprint and id, for the presence tests.
    Q_PROPERTY(QString fingerprint READ fingerprint WRITE setFingerprint NOTIFY onlineChanged)
    Q_PROPERTY(QString did READ did WRITE setDid NOTIFY onlineChanged)
    // The offered modes, in the order auto, local, remote.
    Q_PROPERTY(QList<kvr::Choice> availableModes READ availableModes NOTIFY modesChanged)
    Q_PROPERTY(QString currentMode READ currentMode NOTIFY currentChanged)
    Q_PROPERTY(QString currentLabel READ currentLabel NOTIFY currentChanged)
    // The local network: the device is seen there and verified (in the
    // all-devices conversation, any device is seen there); "在线", "离线",
    // or "未验证" for the device seen there but not verified.
    Q_PROPERTY(bool lanOnline READ lanOnline NOTIFY onlineChanged)
    Q_PROPERTY(QString lanPresence READ lanPresence NOTIFY onlineChanged)
    // While the local network is closed to the device for want of its
    // verification: why, and what would help (ownDeviceLanHint); else empty.
    Q_PROPERTY(QString lanHint READ lanHint NOTIFY onlineChanged)
    // The cloud: signed in and, with one device, that device in the roster;
    // "在线", "离线", or "未登录" while signed out.
    Q_PROPERTY(bool cloudOnline READ cloudOnline NOTIFY onlineChanged)
    Q_PROPERTY(QString cloudPresence READ cloudPresence NOTIFY onlineChanged)
public:
    explicit ChatTransferModes(QObject *parent = nullptr);
    ChatTransferModes(Container &container, QObject *parent = nullptr);

    bool isCloudChat() const { return m_isCloudChat; }
    void setIsCloudChat(bool cloud);
    bool isAllDevices() const { return m_isAllDevices; }
    void setIsAllDevices(bool all);
    QString chatSearchKey() const { return m_key; }
    void setChatSearchKey(const QString &key);
    QString fingerprint() const { return m_fingerprint; }
    void setFingerprint(const QString &fingerprint);
    QString did() const { return m_did; }
    void setDid(const QString &did);

    QList<TransferMode> available() const;
    QList<Choice> availableModes() const;
    TransferMode current() const;
    QString currentMode() const { return modeName(current()); }
    QString currentLabel() const { return transferModeLabel(current()); }
    bool lanOnline() const;
    QString lanPresence() const;
    QString lanHint() const;
    bool cloudOnline() const;
    QString cloudPresence() const;

    // Keeps the mode (by name) for the conversation key; nothing without a
    // key or for a name that is not a mode.
    Q_INVOKABLE void choose(const QString &mode);

    static QString modeName(TransferMode mode);
    static std::optional<TransferMode> modeFromName(const QString &name);

signals:
    void modesChanged();
    void currentChanged();
    void onlineChanged();

private:
    // The other device is online on the local network, verified or not.
    bool seenOnLan() const;

    Container &m_container;
    bool m_isCloudChat = false;
    bool m_isAllDevices = false;
    QString m_key;
    QString m_fingerprint;
    QString m_did;
};

} // namespace kvr
