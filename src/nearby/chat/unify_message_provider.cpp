/*
 * Keeps each peer's conversation in memory as a list with the newest items in front, while older
 * ones stay in the database table and are merely counted. initHistory() fills the lists, the put
 * methods add in front, trim() moves the tail over to the count, and loadOlder() reads it back.
 * Changes mark their conversation as dirty; publish() then raises the version and announces the
 * dirty keys. A cached id set per conversation speeds up batches and has to be dropped whenever a
 * list changes in another way. build() must run first, since it sets this device's identity and
 * the table access.
 */
#include "nearby/chat/unify_message_provider.h"

#include "core/logging/logger.h"
#include "core/util/thread_handover.h"
#include "database/daos/message_db.h"
#include "database/daos/message_entity_dao.h"
#include "database/database_holder.h"
#include "nearby/chat/direct_message_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/transfer/receive_history_notifier.h"
#include "nearby/transfer/send_history_notifier.h"

#include <QSet>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <limits>

namespace kvr {

static const Logger log("UnifyMessageProvider");

namespace {

QString newUserId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// timeline() returns a reference, so an unknown conversation needs an empty list that outlives the
// call.
const QList<UnifyMessage> kNoTimeline;

// Deletes files off the main thread: a conversation may hold thousands.
void deleteFilesLater(QList<UnifyMessage> messages)
{
    if (messages.isEmpty())
        return;
    QThreadPool::globalInstance()->start(HandedOver([messages = std::move(messages)] {
        for (const UnifyMessage &message : messages)
            deleteUnifyMessageFile(message);
    }));
}

// By time, newest first; each time is read once (comparing local times
// converts them every time).
void sortNewestFirst(QList<UnifyMessage> &list)
{
    // Small pairs of time and old index are sorted instead of the messages themselves. The stable
    // sort keeps the old order for equal times: times 5, 9, 5 come out as indexes 1, 0, 2.
    QList<std::pair<qint64, qsizetype>> order;
    order.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        order.append({list.at(i).getTimestamp().toMSecsSinceEpoch(), i});
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<UnifyMessage> sorted;
    sorted.reserve(list.size());
    for (const auto &[time, index] : order)
        sorted.append(list.at(index));
    list = std::move(sorted);
}

} // namespace

UnifyMessageProvider::UnifyMessageProvider() = default;
UnifyMessageProvider::~UnifyMessageProvider() = default;

UnifyTimelinesState UnifyMessageProvider::build()
{
    const Device own = container().read(deviceFullInfoProvider).state();
    // userFor() compares senders and receivers with this copy to tell sent from received, so it
    // must hold the same id the stored messages carry.
    m_ownDid = own.did.value_or(QString());
    m_ownUser = ChatUser{m_ownDid, own.alias};
    m_dao = std::make_unique<MessageEntityDao>(DatabaseHolder::get());
    return {};
}

// An empty did counts as a missing one. Peers without a did are told apart by alias alone, so two
// with the same alias share a conversation.
QString UnifyMessageProvider::peerKey(const std::optional<QString> &did, const QString &alias)
{
    return did && !did->isEmpty() ? *did : alias;
}

// Looks up without creating an entry. The reference points into the map, so use it before anything
// changes that conversation.
const QList<UnifyMessage> &UnifyMessageProvider::timeline(const QString &key) const
{
    const auto it = m_map.constFind(key);
    return it == m_map.constEnd() ? kNoTimeline : *it;
}

qsizetype UnifyMessageProvider::total(const QString &key) const { return timeline(key).size() + m_stored.value(key); }

// Sets how many items a conversation may hold in memory beyond the usual kKept. A count of 0 or
// less returns to that default, and the surplus is cut at once, without a publish.
void UnifyMessageProvider::setShown(const QString &key, int count)
{
    if (count > 0)
        m_shown.insert(key, count);
    else
        m_shown.remove(key);
    trim(key);
}

// Relies on the newest-first order, since it cuts from the end, and on the cut items being in the
// table, since only their number is remembered. With a limit of 100 and 130 items, the oldest 30
// leave memory and m_stored grows by 30.
void UnifyMessageProvider::trim(const QString &key)
{
    const auto it = m_map.find(key);
    if (it == m_map.end())
        return;
    const qsizetype keep = std::max<qsizetype>(kKept, m_shown.value(key));
    if (it->size() <= keep)
        return;
    m_stored[key] += it->size() - keep;
    it->resize(keep);
    // Shrinking a list keeps its allocation; this gives the memory back.
    it->squeeze();
    m_ids.remove(key);
}

QFuture<void> UnifyMessageProvider::loadOlder(const QString &key, int count)
{
    // The number of items in memory serves as the offset into the table, which works because
    // memory holds the newest part of the conversation.
    const qsizetype have = timeline(key).size();
    if (count <= 0 || m_stored.value(key) <= 0)
        return QtFuture::makeReadyFuture();
    return m_dao->getConversationPage(m_ownDid, key, int(have), count)
        .then(this, [this, key, count](const QList<MessageEntityTbData> &rows) {
            QList<UnifyMessage> &list = m_map[key];
            QSet<QString> ids;
            ids.reserve(list.size());
            for (const UnifyMessage &m : std::as_const(list))
                ids.insert(m.getId());
            for (const MessageEntityTbData &row : rows) {
                QString rowKey;
                try {
                    const auto message = messageOf(row, false, &rowKey);
                    // A message put while the page was being read shifts the rows: with 50 items
                    // in memory, row 50 may now be the one already held at position 49. The id
                    // check drops such repeats, and the key check drops rows that belong to
                    // another conversation.
                    if (message && rowKey == key && !ids.contains(message->getId())) {
                        ids.insert(message->getId());
                        list.append(*message);
                    }
                } catch (const Error &e) {
                    log.warning(QStringLiteral("Skipped a history row"), e.message());
                }
            }
            qsizetype &stored = m_stored[key];
            // A page shorter than asked for means the table has no more. With 120 counted and 50
            // requested, 50 rows leave 70, while 30 rows leave 0. Skipped rows count as read too.
            stored = rows.size() < count ? 0 : std::max<qsizetype>(0, stored - rows.size());
            m_ids.remove(key);
            if (!m_dirtyAll && !m_dirty.contains(key))
                m_dirty.append(key);
            // The list is not trimmed here, but the next put() cuts it back to its limit. To keep
            // the loaded items, raise the limit with setShown() beforehand.
            publish();
        });
}

std::optional<UnifyMessage> UnifyMessageProvider::latest(const QString &key) const
{
    const QList<UnifyMessage> &list = timeline(key);
    if (list.isEmpty())
        return std::nullopt;
    return list.first();
}

// Replaces an item with the same id, or adds a new one; either way it ends up in front, without
// its timestamp being compared. Publishing is left to the caller, so several puts can share one
// announcement.
void UnifyMessageProvider::put(const QString &key, const UnifyMessage &message)
{
    m_ids.remove(key);
    QList<UnifyMessage> &list = m_map[key];
    const QString id = message.getId();
    const auto it = std::find_if(list.begin(), list.end(), [&](const UnifyMessage &m) { return m.getId() == id; });
    if (it != list.end())
        list.erase(it);
    list.prepend(message);
    trim(key);
    if (!m_dirtyAll && !m_dirty.contains(key))
        m_dirty.append(key);
}

void UnifyMessageProvider::publish()
{
    // The keys are copied and the marks cleared before anyone is told, so a listener that changes
    // a timeline in response marks it afresh instead of having its mark wiped.
    QStringList keys = m_dirtyAll ? QStringList() : m_dirty;
    if (m_dirtyAll)
        keys = m_map.keys();
    m_dirty.clear();
    m_dirtyAll = false;
    setState({state().version + 1});
    emit timelinesChanged(keys);
}

// Finds the conversation and the author of a text. For own id A, a text from A to B gives key B
// and the own user, one from C to A gives key C and a new user, and one from B to C gives a null
// key. Callers test for null, not for empty.
ChatUser UnifyMessageProvider::userFor(const DirectMessageEntry &entry, QString *key) const
{
    if (entry.senderDeviceId == m_ownDid) {
        *key = entry.receiverDeviceId;
        return m_ownUser;
    }
    if (entry.receiverDeviceId == m_ownDid) {
        *key = entry.senderDeviceId;
        // The random id differs from the own user's, and textItem() depends on that to tell
        // received texts from sent ones. It is new on each call, so it does not identify the
        // sender; the key does.
        return ChatUser{newUserId(), QString()};
    }
    key->clear();
    return {};
}

// Searches the items in memory only; a text that was trimmed away is not found even though its row
// exists.
std::optional<UnifyMessage> UnifyMessageProvider::findDirectMessage(const DirectMessageEntry &entry) const
{
    QString key;
    userFor(entry, &key);
    for (const UnifyMessage &m : timeline(key))
        if (m.directMessage && m.directMessage->id == entry.id)
            return m;
    return std::nullopt;
}

// Completes a copy for the caller and leaves the timeline's own item cut; loadWholeTexts() is the
// one that updates the timeline. An item that is already whole, or is not a text, comes back
// unchanged, and a row deleted meanwhile fails the future.
QFuture<UnifyMessage> UnifyMessageProvider::whole(const UnifyMessage &message)
{
    if (!message.partialText || !message.directMessage)
        return QtFuture::makeReadyFuture(message);
    return m_dao->getTexts({message.getId()}).then(this, [message](const QHash<QString, QString> &texts) {
        const auto text = texts.constFind(message.getId());
        if (text == texts.constEnd())
            throw StateError(QStringLiteral("The message is no longer stored"));
        UnifyMessage complete = message;
        complete.directMessage->data = *text;
        complete.partialText = false;
        return complete;
    });
}

void UnifyMessageProvider::loadWholeTexts(const QString &key, const QStringList &ids)
{
    // Ids whose text is already being read are left out, so asking again while a read is running,
    // for instance on repeated redraws, does not start a second one.
    QStringList wanted;
    for (const QString &id : ids)
        if (!m_loadingTexts.contains(id))
            wanted << id;
    if (wanted.isEmpty())
        return;
    for (const QString &id : std::as_const(wanted))
        m_loadingTexts.insert(id);
    m_dao->getTexts(wanted)
        .then(this,
              [this, key, wanted](const QHash<QString, QString> &texts) {
                  // Released on success and on failure alike; an id left in the set could not be
                  // requested again. A text whose row was not found stays partial.
                  for (const QString &id : wanted)
                      m_loadingTexts.remove(id);
                  bool changed = false;
                  // In place: an item keeps its position, whatever came meanwhile.
                  for (UnifyMessage &m : m_map[key]) {
                      if (!m.partialText || !m.directMessage)
                          continue;
                      const auto text = texts.constFind(m.directMessage->id);
                      if (text == texts.constEnd())
                          continue;
                      m.directMessage->data = *text;
                      m.partialText = false;
                      changed = true;
                  }
                  if (changed) {
                      if (!m_dirtyAll && !m_dirty.contains(key))
                          m_dirty.append(key);
                      publish();
                  }
              })
        .onFailed(this, [this, wanted](const std::exception &e) {
            for (const QString &id : wanted)
                m_loadingTexts.remove(id);
            log.warning(QStringLiteral("Reading whole texts failed"), QString::fromUtf8(e.what()));
        });
}

// Changes the lists and counts in memory alone; the table is not touched.
void UnifyMessageProvider::dropMessages(const QString &key, const QSet<QString> &ids)
{
    if (ids.isEmpty() || !m_map.contains(key))
        return;
    QList<UnifyMessage> &list = m_map[key];
    const qsizetype before = list.size();
    list.removeIf([&](const UnifyMessage &m) { return ids.contains(m.getId()); });
    // The others were only in the table.
    if (const qsizetype onlyStored = ids.size() - (before - list.size()); onlyStored > 0 && m_stored.contains(key))
        m_stored[key] = std::max<qsizetype>(0, m_stored.value(key) - onlyStored);
    // For 5 ids of which 3 were in the list, the other 2 are taken off the stored count above,
    // which does not go below 0.
    m_ids.remove(key);
    if (!m_dirtyAll && !m_dirty.contains(key))
        m_dirty.append(key);
    publish();
}

UnifyMessage UnifyMessageProvider::textItem(const ChatUser &user, const DirectMessageEntry &entry, bool textCut,
                                            const QString &failReason, const QString &unproven) const
{
    // The reason is kept only with status -1, so an item rebuilt after a successful resend carries
    // no old failure text.
    UnifyMessage m{user, std::nullopt, std::nullopt, entry, textCut, entry.status == -1 ? failReason : QString()};
    // The side that nothing proved: the sender of a received text, the
    // receiver of one this device sent.
    (user.id == m_ownUser.id ? m.unprovenTo : m.unprovenFrom) = unproven;
    return m;
}

void UnifyMessageProvider::putDirectMessage(const DirectMessageEntry &entry, bool updateUI, const QString &failReason,
                                            const QString &unproven)
{
    // messageOf() applies the same test to stored rows, so a message ignored here does not appear
    // after a reload either.
    if (entry.messageType != 1)
        return;
    QString key;
    const ChatUser user = userFor(entry, &key);
    // A message between two other devices (an earlier id of this device) is not shown.
    if (key.isNull())
        return;
    put(key, textItem(user, entry, false, failReason, unproven));
    // Without updateUI the conversation stays marked, and the change is announced with the next
    // publish().
    if (updateUI)
        publish();
}

namespace {

// A received file's item: its sender's mark comes with it.
UnifyMessage receivedFile(const ReceiveHistoryEntry &entry)
{
    // The entry's own id stands in as the author's id, which keeps the author distinct from the
    // own user.
    return UnifyMessage{ChatUser{entry.id, QString()},         std::nullopt, entry, std::nullopt, false, {},
                        entry.unprovenFrom.value_or(QString())};
}

} // namespace

UnifyMessage UnifyMessageProvider::sentFile(const SendHistoryEntry &entry) const
{
    UnifyMessage m{m_ownUser, entry, std::nullopt, std::nullopt};
    m.unprovenTo = entry.unprovenTo.value_or(QString());
    return m;
}

void UnifyMessageProvider::putSendEntry(const SendHistoryEntry &entry, bool updateData)
{
    put(peerKey(entry.receiverDeviceId, entry.receiverAlias), sentFile(entry));
    if (updateData)
        publish();
}

void UnifyMessageProvider::putReceiveEntry(const ReceiveHistoryEntry &entry, bool updateData)
{
    put(peerKey(entry.senderDeviceId, entry.senderAlias), receivedFile(entry));
    if (updateData)
        publish();
}

void UnifyMessageProvider::putAll(QList<std::pair<QString, UnifyMessage>> items)
{
    // One pass over each conversation for the whole batch (a transfer stores
    // its files in batches): the items it replaces go, then the batch goes
    // in front, the last of the batch first; an id twice in the batch counts
    // once. The batch's items are moved, never copied, and only as many as
    // the conversation keeps in memory enter it: the rest are in the table.
    QHash<QString, QList<qsizetype>> byKey;
    // Positions are grouped rather than items, so the items can stay in place and be moved out one
    // at a time at the end.
    for (qsizetype i = 0; i < items.size(); ++i)
        byKey[items.at(i).first].append(i);
    for (auto it = byKey.begin(); it != byKey.end(); ++it) {
        const QString &key = it.key();
        QSet<QString> ids;
        ids.reserve(it->size());
        QList<qsizetype> fresh; // newest first
        fresh.reserve(it->size());
        // Walking backwards makes the last of several equal ids win: a batch with ids a, b, a
        // yields positions 2 and 1, and position 0 is dropped.
        for (auto at = it->crbegin(); at != it->crend(); ++at) {
            const QString id = items.at(*at).second.getId();
            if (!ids.contains(id)) {
                ids.insert(id);
                fresh.append(*at);
            }
        }
        QList<UnifyMessage> &list = m_map[key];
        // The ids of a conversation are kept beside it while only batches
        // change it, so that a batch costs its own size rather than the whole
        // conversation's (a transfer of many files adds a batch every moment).
        auto known = m_ids.find(key);
        if (known == m_ids.end()) {
            QSet<QString> all;
            all.reserve(list.size() + ids.size());
            for (const UnifyMessage &m : std::as_const(list))
                all.insert(m.getId());
            known = m_ids.insert(key, all);
        }
        // The set answers whether the batch replaces anything, so the pass over the whole list is
        // skipped in the usual case of new ids.
        if (std::any_of(ids.cbegin(), ids.cend(), [&](const QString &id) { return known->contains(id); }))
            list.removeIf([&](const UnifyMessage &m) { return ids.contains(m.getId()); });
        // With 500 new items and a limit of 200, the newest 200 enter the list and the other 300
        // are added to the stored count.
        const qsizetype taken = std::min<qsizetype>(fresh.size(), std::max<qsizetype>(kKept, m_shown.value(key)));
        if (taken < fresh.size())
            m_stored[key] += fresh.size() - taken;
        // In front, in place (a list keeps room at its front for this).
        for (qsizetype i = taken - 1; i >= 0; --i)
            list.prepend(std::move(items[fresh.at(i)].second));
        // Removing replaced items from the list leaves their ids in the set. That is right only if
        // the whole batch enters the list; otherwise the set would name items the list lacks, so
        // it is dropped and rebuilt by the next batch.
        if (taken < fresh.size())
            m_ids.erase(known); // some of the batch went straight to the table
        else
            known->unite(ids);
        // Must come last for this conversation: it may shorten the list and drop the id set, after
        // which the iterator into the sets is no longer valid.
        trim(key);
        if (!m_dirtyAll && !m_dirty.contains(key))
            m_dirty.append(key);
    }
    if (!items.isEmpty())
        publish();
}

void UnifyMessageProvider::putSendEntries(const QList<SendHistoryEntry> &entries)
{
    // The order of the entries matters: putAll() treats the last one as the newest.
    QList<std::pair<QString, UnifyMessage>> items;
    items.reserve(entries.size());
    for (const SendHistoryEntry &entry : entries)
        items.append({peerKey(entry.receiverDeviceId, entry.receiverAlias), sentFile(entry)});
    putAll(std::move(items));
}

void UnifyMessageProvider::putReceiveEntries(const QList<ReceiveHistoryEntry> &entries)
{
    QList<std::pair<QString, UnifyMessage>> items;
    items.reserve(entries.size());
    for (const ReceiveHistoryEntry &entry : entries)
        items.append({peerKey(entry.senderDeviceId, entry.senderAlias), receivedFile(entry)});
    putAll(std::move(items));
}

// Turns a table row into an item and reports its conversation through key. Gives nothing for an
// entity type other than these three, for a text of another message type, and for a text between
// two other devices. Reading a row can throw, so callers catch errors row by row.
std::optional<UnifyMessage> UnifyMessageProvider::messageOf(const MessageEntityTbData &row, bool textCut,
                                                            QString *key) const
{
    if (row.msgEntityType == QLatin1String("fileSend")) {
        const SendHistoryEntry entry = MessageEntityDao::toSendHistoryEntry(row);
        *key = peerKey(entry.receiverDeviceId, entry.receiverAlias);
        return sentFile(entry);
    }
    if (row.msgEntityType == QLatin1String("fileReceive")) {
        const ReceiveHistoryEntry entry = MessageEntityDao::toReceiveHistoryEntry(row);
        *key = peerKey(entry.senderDeviceId, entry.senderAlias);
        return receivedFile(entry);
    }
    if (row.msgEntityType == QLatin1String("txt")) {
        const DirectMessageEntry entry = MessageEntityDao::toDirectMessageEntry(row);
        if (entry.messageType != 1)
            return std::nullopt;
        const ChatUser user = userFor(entry, key);
        if (key->isNull())
            return std::nullopt;
        // One column holds the unproven address for both directions; textItem() decides from the
        // author whether it means the sender or the receiver.
        return textItem(user, entry, textCut, row.failReason.value_or(QString()), row.unprovenFrom);
    }
    return std::nullopt;
}

QFuture<void> UnifyMessageProvider::initHistory()
{
    // Long texts arrive cut to the preview length and are marked partial, which keeps the first
    // load small; whole() and loadWholeTexts() fetch the rest when needed.
    return m_dao->getTimelineRows(kPreviewLength).then(this, [this](const QList<TimelineRow> &rows) {
        // The rows of each conversation, collected first: putting them one by
        // one would look for an earlier item of each id through the whole list.
        QHash<QString, QList<UnifyMessage>> loaded;
        for (const auto &[row, textCut] : rows) {
            try {
                QString key;
                if (const auto message = messageOf(row, textCut, &key))
                    loaded[key].append(*message);
            } catch (const Error &e) {
                // One unreadable row (an unknown file type) costs only that row.
                log.warning(QStringLiteral("Skipped a history row"), e.message());
            }
        }
        for (auto it = loaded.begin(); it != loaded.end(); ++it) {
            // An item put before the load and loaded again is replaced, not doubled.
            QSet<QString> ids;
            ids.reserve(it->size());
            for (const UnifyMessage &m : *it)
                ids.insert(m.getId());
            QList<UnifyMessage> &list = m_map[it.key()];
            list.removeIf([&](const UnifyMessage &m) { return ids.contains(m.getId()); });
            // Appending may break the time order when items were put before the load finished; the
            // sort below restores it.
            list.append(*it);
        }
        // trim() adds to these counts, so they have to start from zero or items counted before the
        // load would be counted twice.
        m_stored.clear();
        for (auto it = m_map.begin(); it != m_map.end(); ++it) {
            // Sorting comes before trimming, because trimming drops whatever is at the end, which
            // must be the oldest items.
            sortNewestFirst(*it);
            trim(it.key());
        }
        m_ids.clear();
        m_dirtyAll = true;
        publish();
    });
}

QFuture<void> UnifyMessageProvider::removeMessage(const QString &id, bool deleteLocalFile)
{
    for (auto it = m_map.begin(); it != m_map.end(); ++it) {
        QList<UnifyMessage> &list = it.value();
        const auto found =
            std::find_if(list.begin(), list.end(), [&](const UnifyMessage &m) { return m.getId() == id; });
        if (found == list.end())
            continue;
        // Copied before the erase, which invalidates the iterator. The copy picks the list that
        // owns the row, and goes back into the timeline if the removal fails.
        const UnifyMessage message = *found;
        const QString key = it.key();
        // Out of its conversation at once: a status arriving while the row
        // is deleted must not store or show the message again.
        const qsizetype index = found - list.begin();
        list.erase(found);
        m_ids.remove(key);
        if (deleteLocalFile)
            deleteUnifyMessageFile(message);
        QFuture<void> removal;
        if (message.directMessage)
            removal = container().read(directMessageProvider).removeEntry(id);
        else if (message.sendEntry)
            removal = container().read(sendHistoryProvider).removeEntry(id);
        else
            removal = container().read(receiveHistoryProvider).removeEntry(id);
        return removal
            .then(this,
                  [this, key] {
                      m_dirty.append(key);
                      publish();
                  })
            .onFailed(this, [this, key, index, message](const std::exception &) {
                QList<UnifyMessage> &list = m_map[key];
                // The list may have become shorter meanwhile, so the old position is capped:
                // position 7 in a list of 4 becomes 4, the end.
                list.insert(std::min(index, list.size()), message);
                m_ids.remove(key);
                // Rethrown after the item is back, so the caller's future still fails.
                throw;
            });
    }
    publish();
    return QtFuture::makeReadyFuture();
}

QFuture<void> UnifyMessageProvider::removeByChatDevice(const Device &device, bool deleteLocalFile)
{
    const QString key = peerKey(device);
    const qsizetype stored = m_stored.value(key);
    if (stored <= 0)
        return clear(key, deleteLocalFile);
    // The items only in the table go too: read them first, and keep them
    // in memory until they are gone.
    const int shown = m_shown.value(key);
    // Lifts the memory limit for the duration of the load; otherwise a message arriving meanwhile
    // would trim the older items away again before clear() could collect their ids.
    m_shown.insert(key, std::numeric_limits<int>::max());
    return loadOlder(key, int(std::min<qsizetype>(stored, std::numeric_limits<int>::max())))
        .then(this,
              [this, key, shown, deleteLocalFile] {
                  QFuture<void> cleared = clear(key, deleteLocalFile);
                  // Restoring the limit has to follow clear(), which takes the items out of the
                  // map right away. In the other order the loaded items would be trimmed first and
                  // their rows would survive.
                  setShown(key, shown);
                  return cleared;
              })
        .unwrap();
}

// Deletes the rows of the items held in memory, so items that are only in the table must be loaded
// beforehand, as removeByChatDevice() does. The list leaves the map at once, and messages put
// while the deletion runs start a new one.
QFuture<void> UnifyMessageProvider::clear(const QString &key, bool deleteLocalFile)
{
    QList<UnifyMessage> items = m_map.take(key);
    m_stored.remove(key);
    m_ids.remove(key);
    QStringList ids;
    ids.reserve(items.size());
    // Sorted by kind, because texts, sent files and received files are each kept by a notifier of
    // their own, which has to forget its share.
    QSet<QString> textIds, sentIds, receivedIds;
    for (const UnifyMessage &message : items) {
        const QString id = message.getId();
        ids << id;
        (message.directMessage ? textIds : message.sendEntry ? sentIds : receivedIds).insert(id);
    }
    // The rows go in one transaction; a refused removal keeps them all, and
    // the conversation stays as it was.
    return MessageDB(DatabaseHolder::get())
        .removeMessagesByMsgIds(ids)
        .then(this,
              [this, key, items, deleteLocalFile, textIds, sentIds, receivedIds] {
                  // A message still being sent, or a status arriving late, must
                  // not bring a cleared message back: the lists forget them too.
                  container().read(directMessageProvider).forgetEntries(textIds);
                  container().read(sendHistoryProvider).forgetEntries(sentIds);
                  container().read(receiveHistoryProvider).forgetEntries(receivedIds);
                  // Only received files are deleted from disk; for a sent file just the history
                  // entry goes, and the user's original stays.
                  if (deleteLocalFile) {
                      QList<UnifyMessage> received;
                      for (const UnifyMessage &message : items)
                          if (!message.sendEntry && !message.directMessage)
                              received << message;
                      deleteFilesLater(received);
                  }
                  // Marked by hand, since the conversation may no longer be in the map and
                  // listeners still have to learn that it is empty.
                  m_dirty.append(key);
                  publish();
              })
        .onFailed(this, [this, key, items](const std::exception &e) {
            log.warning(QStringLiteral("Clearing a conversation failed"), QString::fromUtf8(e.what()));
            // Items put meanwhile are newer than the ones that stay.
            m_map[key].append(items);
            m_ids.remove(key);
            // The returned items can exceed the limit together with the new ones; the surplus goes
            // back to being counted as stored.
            trim(key);
            throw;
        });
}

} // namespace kvr
