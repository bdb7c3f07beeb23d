#pragma once

#include "nearby/chat/text_message_sender.h"
#include "nearby/chat/unify_message.h"

#include <QFuture>

#include <QObject>
#include <QUrl>
#include <QVariantMap>

namespace kvr {

class Container;

// What the local-network conversation, its message views and its settings
// page do (QML singleton `LocalChat`, import Qinghedu.State). Devices arrive
// as the maps QML holds. No operation throws into QML: failures are logged,
// and shown where the user waits for an answer.
class LocalChatActions : public QObject {
    Q_OBJECT
public:
    explicit LocalChatActions(Container &container, QObject *parent = nullptr);

    // The conversation's key and the page title ("alias(model)").
    Q_INVOKABLE QString peerKey(const QVariantMap &device) const;
    Q_INVOKABLE QString title(const QVariantMap &device) const;

    // The chat input's send step: the text as a direct message (not for a
    // blank text or a peer without did), then the outbox as a send session.
    // False when there was nothing to send (the input keeps its text).
    Q_INVOKABLE bool send(const QVariantMap &device, const QString &text);
    // Sends a failed text of the conversation again.
    Q_INVOKABLE void resend(const QVariantMap &device, const QString &messageId);
    // The menu of a message is `UnifyFileMenu` (home/files/unify_file_handler.h).

    // Asks "是否清空会话记录" and empties the conversation; with `closePage`,
    // the settings page closes afterwards.
    Q_INVOKABLE void clearConversation(const QVariantMap &device, bool closePage);
    // Asks "确定要删除会话吗？", forgets the device and returns to the home page.
    Q_INVOKABLE void deleteConversation(const QVariantMap &device);

    // Files and a folder chosen in the chat input's dialogs go to the outbox.
    Q_INVOKABLE void addPickedFiles(const QList<QUrl> &urls);
    Q_INVOKABLE void addPickedFolder(const QUrl &url);

    // The chat input's clipboard button: the clipboard text goes to the
    // device as a clipboard content (toast with the outcome).
    Q_INVOKABLE void sendClipboard(const QVariantMap &device);
    // The settings page's "剪贴板同步" switch: this device's permission for the peer.
    Q_INVOKABLE void setClipboardSync(const QVariantMap &device, bool allowed);

signals:
    // A conversation was emptied (the settings page closes on it).
    void conversationCleared(const QString &peerKey);

private:
    Container &m_container;
    TextMessageSender m_sender;
};

// Asks "是否清空会话记录" (offering to delete the received files too) and
// empties the conversation with the device; completes with whether it did.
QFuture<bool> confirmAndClearConversation(Container &container, const Device &device);

void registerChatQmlTypes(Container &container);

} // namespace kvr
