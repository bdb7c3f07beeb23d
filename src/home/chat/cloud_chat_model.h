#pragma once

#include "home/chat/cloud_chat_file.h"
#include "home/chat/message_states.h"
#include "home/common/row_list_model.h"
#include "home/media/media_entry.h"

#include <QDateTime>
#include <QPointer>

namespace kvr {

class Container;
class ImFileMsgProvider;
class ImMsgProvider;

// One message of a cloud conversation as a view shows it, with the
// transfer rows of its files.
struct CloudChatRow {
    QString msgId;
    int msgType = 0;    // 0 text, 1 files
    int sourceType = 0; // 1 a copy of a local-network transfer
    QString text;       // of a text message
    QDateTime timestamp;
    QString senderDeviceId;
    MessageStatus::Value status = MessageStatus::Sending; // Sent also for a received one
    // Each file as the screen draws it.
    QList<CloudChatFile> files;
    QString failure; // why its sending failed, when known
    // Above the oldest held message of a block whose millisecond the cloud
    // holds more messages of than it lists: what is missing there.
    QString hiddenNote;

    bool operator==(const CloudChatRow &) const = default;
};

// The held rows of one cloud file-helper conversation, newest first (QML
// type `CloudChatModel`, import Qinghedu). It follows the
// conversation store and the transfer rows with per-row changes; refresh(),
// loadMore(), downloadFile() and deleteMessage() act on the conversation.
class CloudChatModel : public RowListModel<CloudChatRow> {
    Q_OBJECT
    Q_PROPERTY(QString chatSearchKey READ chatSearchKey WRITE setChatSearchKey NOTIFY chatSearchKeyChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        MsgIdRole = Qt::UserRole + 1,
        MsgTypeRole,
        SourceTypeRole,
        TextRole,
        TimestampRole,
        SenderDeviceIdRole,
        IsMineRole,
        StatusRole, // MessageStatus
        FilesRole,
        KindRole,           // MessageKind: Text or File
        IsRemoteRole,       // a message of the cloud (not a copy of a local-network exchange)
        SourceTextRole,     // "局域网" or "广域网"
        CanDownloadAllRole, // a cloud message with files this device receives
        CanRetryRole,       // an own message whose sending failed
        IsSendingRole,
        StatusTextRole, // "发送失败：" and why, for an own message whose sending failed
        HiddenNoteRole, // above it: messages of its millisecond the cloud does not list
    };

    explicit CloudChatModel(QObject *parent = nullptr);
    CloudChatModel(Container &container, QObject *parent = nullptr);

    QString chatSearchKey() const { return m_key; }
    void setChatSearchKey(const QString &key);
    int count() const { return int(m_rows.size()); }
    const QList<CloudChatRow> &rows() const { return m_rows; }

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Fetches what is new in the cloud (downloading by the usual rules).
    Q_INVOKABLE void refresh();
    // The next older page, from the database or else from the cloud.
    Q_INVOKABLE void loadMore();
    // Starts the download of a file that waits for the user or failed.
    Q_INVOKABLE bool downloadFile(const QString &fileId);
    // Milliseconds from the next older message to the one at `row`
    // (infinite for the oldest held one).
    Q_INVOKABLE double gapToOlder(int row) const;
    // Deletes a message here and in the cloud.
    Q_INVOKABLE void deleteMessage(const QString &msgId);
    // The files of a held message as its row gives them (empty when the
    // message is not held).
    Q_INVOKABLE QList<kvr::CloudChatFile> filesOf(const QString &msgId) const;
    // The gallery entries of a message's images and videos, in message order;
    // the id is the file id, the name the file's name.
    Q_INVOKABLE QList<kvr::MediaEntry> mediaEntries(const QString &msgId) const;

signals:
    void chatSearchKeyChanged();
    void countChanged();

private:
    void sync();
    const CloudChatRow *rowOf(const QString &msgId) const;

    Container &m_container;
    QPointer<ImMsgProvider> m_messages;
    QPointer<ImFileMsgProvider> m_files;
    QString m_key;
};

} // namespace kvr
