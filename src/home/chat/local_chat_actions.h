#pragma once

#include "nearby/chat/text_message_sender.h"
#include "nearby/chat/unify_message.h"

#include <QFuture>

#include <QObject>
#include <QUrl>

namespace kvr {

class Container;

// What the local-network conversation, its message views and its settings
// page do (QML singleton `LocalChat`, import Qinghedu); an empty device
// does nothing. No operation throws into QML: failures are logged, and shown
// where the user waits for an answer.
class LocalChatActions : public QObject {
    Q_OBJECT
    // Where the file picker and the folder dialog of the chat input and the
    // drive page open: the folder of the last pick, at first (and when that
    // folder has gone) the home folder.
    Q_PROPERTY(QUrl pickerFolder READ pickerFolderUrl NOTIFY pickerFolderChanged)
public:
    explicit LocalChatActions(Container &container, QObject *parent = nullptr);

    // The conversation's key and the page title ("alias(model)").
    Q_INVOKABLE QString peerKey(const kvr::Device &device) const;
    Q_INVOKABLE QString title(const kvr::Device &device) const;

    // The chat input's send step: the text as a direct message (not for a
    // blank text or a peer without did), then the outbox as a send session.
    // False when there was nothing to send (the input keeps its text).
    Q_INVOKABLE bool send(const kvr::Device &device, const QString &text);
    // Sends a failed text of the conversation again, or a file whose upload
    // failed (in a new send session).
    Q_INVOKABLE void resend(const kvr::Device &device, const QString &messageId);
    // The menu of a message is `UnifyFileMenu` (home/files/unify_file_handler.h).

    // Asks "是否清空会话记录" and empties the conversation; with `closePage`,
    // the settings page closes afterwards.
    Q_INVOKABLE void clearConversation(const kvr::Device &device, bool closePage);
    // Asks "确定要删除会话吗？", forgets the device and returns to the home page.
    Q_INVOKABLE void deleteConversation(const kvr::Device &device);

    // The "文件" picker of the chat input and the drive page: the file
    // picker dialog, in `pickerFolder`; the files chosen there go to the outbox.
    Q_INVOKABLE void pickFiles(const QString &title);
    // A folder chosen in the folder dialog goes to the outbox; the folder it
    // was chosen in is the next pick's.
    Q_INVOKABLE void addPickedFolder(const QUrl &url);
    QUrl pickerFolderUrl() const;

    // The chat input's clipboard button: the clipboard text goes to the
    // device as a clipboard content (toast with the outcome).
    Q_INVOKABLE void sendClipboard(const kvr::Device &device);
    // The settings page's "剪贴板同步" switch: this device's permission for the peer.
    Q_INVOKABLE void setClipboardSync(const kvr::Device &device, bool allowed);

signals:
    // A conversation was emptied (the settings page closes on it).
    void conversationCleared(const QString &peerKey);
    void pickerFolderChanged();

private:
    void resendFile(const Device &peer, const SendHistoryEntry &entry);
    QString pickerFolder() const;
    void setPickerFolder(const QString &folder);

    Container &m_container;
    TextMessageSender m_sender;
    QString m_pickFolder;
};

// Asks "是否清空会话记录" (offering to delete the received files too) and
// empties the conversation with the device; completes with whether it did.
QFuture<bool> confirmAndClearConversation(Container &container, const Device &device);
// Deletes the conversation with the device: the device is forgotten (its
// messages stay), and when its conversation is the desktop selection, the
// selection goes back to the file helper, as at start.
QFuture<void> deleteConversationWith(Container &container, const Device &device);

// Makes the chat operations (QML singleton `LocalChat`) as a child of the
// container; app/startup/qml_types.h declares them for QML.
void createChatSingletons(Container &container);

} // namespace kvr
