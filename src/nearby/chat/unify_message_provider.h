#pragma once

#include "core/record/record.h"
#include "core/state/container.h"
#include "nearby/chat/unify_message.h"
#include "nearby/model/device.h"

#include <QFuture>
#include <QHash>
#include <QSet>

#include <memory>

namespace kvr {

class MessageEntityDao;
struct MessageEntityTbData;

// The published version of the timelines; the lists themselves are read
// through UnifyMessageProvider::timeline().
struct UnifyTimelinesState {
    qint64 version = 0;
    bool operator==(const UnifyTimelinesState &) const = default;
};
KVR_RECORD(UnifyTimelinesState, (version))

// Every local-network conversation of this device: a map from the peer key
// (the peer's did, or its alias when it has none) to its items, newest
// first. Built once from message_entity_tb, then kept up to date by the
// direct messages and the send and receive history.
//
// Only the newest items of a conversation stay in memory: kKept of them, or
// as many as its page shows (setShown). Older ones stay in the table and are
// read again when a page scrolls to them (loadOlder), so that a transfer of
// many files leaves no item per file in memory once it has ended.
//
// Changes made without publishing only go into the map; each publish names
// the keys that changed since the last one (timelinesChanged), so a screen
// updates only the conversation it shows.
class UnifyMessageProvider : public Notifier<UnifyTimelinesState> {
    Q_OBJECT
public:
    UnifyMessageProvider();
    ~UnifyMessageProvider() override;

    // The peer key of a conversation.
    static QString peerKey(const std::optional<QString> &did, const QString &alias);
    static QString peerKey(const Device &device) { return peerKey(device.did, device.alias); }

    static constexpr int kKept = 100;

    // The items of one conversation in memory, newest first (empty when it
    // has none): the newest of total(key).
    const QList<UnifyMessage> &timeline(const QString &key) const;
    // The items of the conversation, those only in the table included.
    qsizetype total(const QString &key) const;
    // Reads up to `count` older items of the conversation from the table
    // behind those in memory, and publishes it.
    QFuture<void> loadOlder(const QString &key, int count);
    // A page shows this many items of the conversation (0: none any more):
    // they stay in memory; beyond kKept and what is shown, items leave it.
    void setShown(const QString &key, int count);
    bool hasTimeline(const QString &key) const { return m_map.contains(key); }
    QList<QString> keys() const { return m_map.keys(); }
    // The newest item of a conversation, if any.
    std::optional<UnifyMessage> latest(const QString &key) const;
    const ChatUser &ownUser() const { return m_ownUser; }
    // The text message of the entry's id in the entry's conversation, as shown.
    std::optional<DirectMessageEntry> findDirectMessage(const DirectMessageEntry &entry) const;

    // Loads every stored item, sorts each conversation by time and publishes.
    QFuture<void> initHistory();

    void putDirectMessage(const DirectMessageEntry &entry, bool updateUI = false);
    void putSendEntry(const SendHistoryEntry &entry, bool updateData = false);
    void putReceiveEntry(const ReceiveHistoryEntry &entry, bool updateData = false);
    // Many history entries at once, published once.
    void putSendEntries(const QList<SendHistoryEntry> &entries);
    void putReceiveEntries(const QList<ReceiveHistoryEntry> &entries);

    // Removes the item of that id (and, when asked, its file) together with
    // its record and row.
    QFuture<void> removeMessage(const QString &id, bool deleteLocalFile);
    // Empties the conversation with the device: its rows, its entries in the
    // direct messages and the history lists, and, when asked, the files it
    // received from the device.
    QFuture<void> removeByChatDevice(const Device &device, bool deleteLocalFile);

signals:
    // Published changes of these conversations.
    void timelinesChanged(const QStringList &keys);

protected:
    UnifyTimelinesState build() override;

private:
    void put(const QString &key, const UnifyMessage &message);
    // Leaves the items beyond what is kept to the table.
    void trim(const QString &key);
    // The timeline item of a stored row and its conversation; nothing for a
    // text that no conversation of this device shows. A row of an unknown
    // file type throws.
    std::optional<UnifyMessage> messageOf(const MessageEntityTbData &row, QString *key) const;
    QFuture<void> clear(const QString &key, bool deleteLocalFile);
    void putAll(const QList<std::pair<QString, UnifyMessage>> &items);
    void publish();
    ChatUser userFor(const DirectMessageEntry &entry, QString *key) const;

    QHash<QString, QList<UnifyMessage>> m_map;
    QHash<QString, qsizetype> m_stored; // the items of a conversation only in the table
    QHash<QString, int> m_shown;        // the items a page shows
    // The ids in a conversation, for batches (see putAll); dropped by every
    // other change of that conversation.
    QHash<QString, QSet<QString>> m_ids;
    QStringList m_dirty;
    bool m_dirtyAll = false;
    QString m_ownDid;
    ChatUser m_ownUser;
    std::unique_ptr<MessageEntityDao> m_dao;
};

inline const NotifierProvider<UnifyMessageProvider> unifyMessageProvider{"unifyMessageProvider"};

} // namespace kvr
