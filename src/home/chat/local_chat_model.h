#pragma once

#include "home/chat/message_states.h"
#include "home/common/row_list_model.h"
#include "home/media/media_entry.h"
#include "nearby/chat/unify_message.h"

#include <QPointer>
#include <QVariantList>

namespace kvr {

class Container;
class UnifyMessageProvider;

// The timeline of one local-network conversation as its page shows it (QML
// type `LocalChatModel`, import Qinghedu): the newest (page + 1) × 10
// items, newest first; loadMore() shows ten older ones. A change of the
// conversation reaches the view as the rows inserted, removed or changed, so
// a long conversation stays smooth.
class LocalChatModel : public RowListModel<UnifyMessage> {
    Q_OBJECT
    // The conversation: the peer's did, or its alias when it has none.
    Q_PROPERTY(QString peerKey READ peerKey WRITE setPeerKey NOTIFY peerKeyChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int total READ total NOTIFY countChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY countChanged)
    // The conversation's device as the nearby list holds it now, when nothing
    // proves that record to be the device's (what is sent goes there):
    // "未验证：…" with its address. Empty when it stands proven.
    Q_PROPERTY(QString unverifiedNote READ unverifiedNote NOTIFY unverifiedNoteChanged)
public:
    static constexpr int kPageSize = 10;
    // A date header goes above a message more than this after the one before.
    static constexpr qint64 kDateHeaderGapMs = 900000;
    // Messages less than this apart are drawn as one group.
    static constexpr qint64 kGroupGapMs = 60000;

    enum Role {
        IdRole = Qt::UserRole + 1,
        IsSenderRole,
        KindRole, // MessageKind
        TextRole,
        FileNameRole,
        FilePathRole,
        FileTypeRole,
        SizeTextRole,
        IsApkRole,
        SavedToGalleryRole,
        StatusRole, // MessageStatus: a text's; a sent file's outcome; Sent for a received file
        TimestampRole,
        DateHeaderRole,
        GroupedRole,
        CanRetryRole,    // an own text or file whose sending failed
        IsSendingRole,   // an own text on its way
        StatusTextRole,  // "已取消" for an own file whose upload was cancelled, "发送失败：" and why for
                         // an own text that failed in this run, else empty
        OpensAsTextRole, // a text file: a tap opens it in the text-file viewer
        OriginTextRole,  // a text or file exchanged with a side not proven (originText), else empty
    };

    explicit LocalChatModel(QObject *parent = nullptr);
    LocalChatModel(Container &container, QObject *parent = nullptr);
    ~LocalChatModel() override;

    QString peerKey() const { return m_key; }
    void setPeerKey(const QString &key);
    int count() const { return int(m_rows.size()); }
    int total() const;
    bool hasMore() const { return count() < total(); }
    QString unverifiedNote() const { return m_unverifiedNote; }

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows ten more older items, when there are any (those no longer in
    // memory once they are read from the history).
    Q_INVOKABLE void loadMore();
    // The images and videos among the items in memory (the newest of the
    // conversation and those shown), oldest first, as the gallery takes
    // them (the id is the message id).
    Q_INVOKABLE QList<kvr::MediaEntry> mediaEntries() const;
    // The item of that id in the conversation.
    std::optional<UnifyMessage> message(const QString &id) const;

    // The date header text of a message's time, as of `now`.
    static QString dateHeaderText(const QDateTime &time, const QDateTime &now);
    // How the screen draws an item, and how its sending stands (Sent for a
    // received one).
    static MessageKind::Value kindOf(const UnifyMessage &m);
    static MessageStatus::Value statusOf(const UnifyMessage &m);
    // The mark of an item exchanged with a side that nothing proved: "未验证 ·
    // 来自 " and the address a received one came from, "未验证 · 发往 " and
    // the address one of this device went to; empty for any other.
    static QString originText(const UnifyMessage &m);

signals:
    void peerKeyChanged();
    void countChanged();
    void unverifiedNoteChanged();

private:
    void onTimelinesChanged(const QStringList &keys);
    void updateUnverifiedNote();
    // Brings the rows to the conversation's first `shown` items with the
    // fewest row changes.
    void sync();
    const QList<UnifyMessage> &timeline() const;
    bool isOwn(const UnifyMessage &m) const;

    Container &m_container;
    QPointer<UnifyMessageProvider> m_provider;
    QString m_unverifiedNote;
    QString m_key;
    int m_shown = kPageSize;
    // The time of the item after the last row (the next older one), if any:
    // it decides the last row's date header.
    std::optional<QDateTime> m_olderTime;
};

} // namespace kvr
