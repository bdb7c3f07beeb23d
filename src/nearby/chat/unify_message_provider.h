#pragma once

#include "model/record/record.h"
#include "core/state/container.h"
#include "nearby/chat/unify_message.h"
#include "model/nearby/device.h"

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
// The texts loaded from the table hold their first kPreviewLength characters
// only (UnifyMessage::partialText), so that memory does not follow the size
// of the table: a conversation's page asks for the whole texts it shows
// (loadWholeTexts), and whoever copies or sends a text takes it through
// whole().
//
// Changes made without publishing only go into the map; each publish names
// the keys that changed since the last one (timelinesChanged), so a screen
// updates only the conversation it shows.
class UnifyMessageProvider : public Notifier<UnifyTimelinesState> {
    Q_OBJECT
public:
    // The start of a text loaded from the table, in characters.
    static constexpr int kPreviewLength = 256;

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
    // The item of the text message of the entry's id in the entry's
    // conversation, as shown.
    std::optional<UnifyMessage> findDirectMessage(const DirectMessageEntry &entry) const;
    // The message with its whole text: at once unless partialText, else read
    // from the table (failing with StateError when its row is gone).
    QFuture<UnifyMessage> whole(const UnifyMessage &message);
    // Reads the whole texts of these items of a conversation and puts them
    // in place; publishes that conversation when any changed.
    void loadWholeTexts(const QString &key, const QStringList &ids);
    // Drops items whose rows are gone already, and publishes.
    void dropMessages(const QString &key, const QSet<QString> &ids);

    // Loads every stored item, sorts each conversation by time and publishes.
    QFuture<void> initHistory();

    // `failReason`: of a failed text of this device (status -1), why;
    // `unproven`: the address of a side that nothing proved, where a
    // received text came from or where one of this device went (see
    // UnifyMessage::unprovenFrom and unprovenTo).
    void putDirectMessage(const DirectMessageEntry &entry, bool updateUI = false, const QString &failReason = {},
                          const QString &unproven = {});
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
    // The timeline item of a stored row and its conversation (a text holds
    // only its start when textCut); nothing for a text that no conversation
    // of this device shows. A row of an unknown file type throws.
    std::optional<UnifyMessage> messageOf(const MessageEntityTbData &row, bool textCut, QString *key) const;
    QFuture<void> clear(const QString &key, bool deleteLocalFile);
    void putAll(QList<std::pair<QString, UnifyMessage>> items);
    void publish();
    ChatUser userFor(const DirectMessageEntry &entry, QString *key) const;
    UnifyMessage textItem(const ChatUser &user, const DirectMessageEntry &entry, bool textCut,
                          const QString &failReason, const QString &unproven) const;
    UnifyMessage sentFile(const SendHistoryEntry &entry) const;

    QHash<QString, QList<UnifyMessage>> m_map;
    QHash<QString, qsizetype> m_stored; // the items of a conversation only in the table
    QHash<QString, int> m_shown;        // the items a page shows
    // The ids in a conversation, for batches (see putAll); dropped by every
    // other change of that conversation.
    QHash<QString, QSet<QString>> m_ids;
    // The ids whose whole texts are being read.
    QSet<QString> m_loadingTexts;
    QStringList m_dirty;
    bool m_dirtyAll = false;
    QString m_ownDid;
    ChatUser m_ownUser;
    std::unique_ptr<MessageEntityDao> m_dao;
};

inline const NotifierProvider<UnifyMessageProvider> unifyMessageProvider{"unifyMessageProvider"};

} // namespace kvr
