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
class UnifyMessageProvider;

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
    // A text or file of the local-network history exchanged with the device
    // where nothing proved it (UnifyMessage::unproven): kept there alone,
    // never in the account's conversation, and shown among its messages.
    std::optional<UnifyMessage> lanItem;
    QString originText; // its mark (LocalChatModel::originText)

    bool operator==(const CloudChatRow &) const = default;
};

// The held rows of one cloud file-helper conversation, newest first (QML
// type `CloudChatModel`, import Qinghedu). It follows the
// conversation store and the transfer rows with per-row changes; refresh(),
// loadMore(), downloadFile() and deleteMessage() act on the conversation.
// With one device, what was exchanged with it over the local network where
// nothing proved it (kept in the local-network history alone) stands among
// the account's messages by time, marked; what a proven exchange left there
// is in the account's conversation already and is not shown twice.
class CloudChatModel : public RowListModel<CloudChatRow> {
    Q_OBJECT
    Q_PROPERTY(QString chatSearchKey READ chatSearchKey WRITE setChatSearchKey NOTIFY chatSearchKeyChanged)
    // The device's local-network conversation (its did); empty for none
    // (the all-devices conversation).
    Q_PROPERTY(QString lanPeerKey READ lanPeerKey WRITE setLanPeerKey NOTIFY lanPeerKeyChanged)
    // Older items of that conversation are in the history only.
    Q_PROPERTY(bool lanHasMore READ lanHasMore NOTIFY countChanged)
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
        IsLanRole,      // an item of the local-network history (CloudChatRow::lanItem)
        OriginTextRole, // its mark of a side not proven, else empty
    };

    static constexpr int kLanPageSize = 20;

    explicit CloudChatModel(QObject *parent = nullptr);
    CloudChatModel(Container &container, QObject *parent = nullptr);
    ~CloudChatModel() override;

    QString chatSearchKey() const { return m_key; }
    void setChatSearchKey(const QString &key);
    QString lanPeerKey() const { return m_lanKey; }
    void setLanPeerKey(const QString &key);
    bool lanHasMore() const;
    int count() const { return int(m_rows.size()); }
    const QList<CloudChatRow> &rows() const { return m_rows; }

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Fetches what is new in the cloud (downloading by the usual rules).
    Q_INVOKABLE void refresh();
    // The next older page, from the database or else from the cloud.
    Q_INVOKABLE void loadMore();
    // Older items of the local-network conversation, read from its history.
    Q_INVOKABLE void loadOlderLan();
    // Starts the download of a file that waits for the user or failed.
    Q_INVOKABLE bool downloadFile(const QString &fileId);
    // Milliseconds from the next older message to the one at `row`
    // (infinite for the oldest held one).
    Q_INVOKABLE double gapToOlder(int row) const;
    // Deletes a message here and in the cloud (an item of the local-network
    // history from there).
    Q_INVOKABLE void deleteMessage(const QString &msgId);
    // The files of a held message as its row gives them (empty when the
    // message is not held).
    Q_INVOKABLE QList<kvr::CloudChatFile> filesOf(const QString &msgId) const;
    // The gallery entries of a message's images and videos, in message order;
    // the id is the file id, the name the file's name.
    Q_INVOKABLE QList<kvr::MediaEntry> mediaEntries(const QString &msgId) const;

signals:
    void chatSearchKeyChanged();
    void lanPeerKeyChanged();
    void countChanged();

private:
    void sync();
    // The rows of the local-network conversation exchanged unproven, newest first.
    QList<CloudChatRow> lanRows();
    const CloudChatRow *rowOf(const QString &msgId) const;

    Container &m_container;
    QPointer<ImMsgProvider> m_messages;
    QPointer<ImFileMsgProvider> m_files;
    QPointer<UnifyMessageProvider> m_timelines;
    QString m_key;
    QString m_lanKey;
    int m_lanShown = 0; // the local-network items kept in memory beyond the usual
};

} // namespace kvr
