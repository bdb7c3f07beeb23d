#pragma once

#include "core/state/container.h"
#include "database/daos/message_db.h"
#include "model/nearby/direct_message_entry.h"
#include "model/nearby/device.h"

#include <QFuture>
#include <QHash>
#include <QSet>

#include <memory>

namespace kvr {

class PersistenceService;

// A new message from this device to `target`; fails with StateError when
// either device has no did.
DirectMessageEntry buildDirectMessage(int messageType, const Device &target, const Device &own, const QString &data,
                                      bool base64Encoded = false);
DirectMessageEntry buildTextMessage(const Device &target, const Device &own, const QString &text);
DirectMessageEntry buildClipboardMessage(const Device &target, const Device &own, const QString &data,
                                         bool base64Encoded = false);

// The newest text messages of this run (at most 100, newest first). Every
// message and every change of its status is stored in message_entity_tb and
// handed to the timeline.
class DirectMessageNotifier : public Notifier<QList<DirectMessageEntry>> {
    Q_OBJECT
public:
    static constexpr int maxEntries = 100;
    // What the texts of one peer may take in the table; beyond it, that
    // peer's oldest texts go (from the table, the list and the timeline).
    static constexpr ReceivedTextLimits receivedTextLimits{5000, 8 * 1024 * 1024};
    // What the texts of all strangers (StrangerTexts) may take together, as
    // much as one known peer may: beyond it, the oldest of them go, whoever
    // sent them. A host can make up any number of devices; each would
    // otherwise keep a peer's whole share.
    static constexpr ReceivedTextLimits strangerTextLimits{2000, 8 * 1024 * 1024};

    DirectMessageNotifier();
    ~DirectMessageNotifier() override;

    // Stores the entry, lists it first and shows it in its conversation. A
    // failed save fails the call and changes nothing. A text from a peer
    // keeps that peer's texts within receivedTextLimits, and a stranger's
    // the texts of all strangers within strangerTextLimits. `unproven` is
    // the address of a side that could not be proven to be the device it
    // names: for a received text, where it came from (the text is kept and
    // shown with it, as a stranger's: UnifyMessage::unprovenFrom); for a text
    // of this device, where it goes (UnifyMessage::unprovenTo).
    QFuture<void> addEntry(const DirectMessageEntry &entry, const QString &unproven = {});
    // The message of that id, as listed or else as its conversation shows
    // it, gets the status, is shown and stored; a message no longer in its
    // conversation (removed, or being removed) is left alone.
    // `reason`, for a failed sending (-1), is the sentence of why, which its
    // row and its conversation keep (UnifyMessage::failReason). The message
    // keeps its mark of a side not proven, unless `unprovenTo` gives where
    // it goes now (a text sent again: empty when that is proven).
    QFuture<void> updateEntryState(const DirectMessageEntry &entry, int status, const QString &reason = {},
                                   const std::optional<QString> &unprovenTo = std::nullopt);
    // Drops the entry and deletes its row (also when only the table knows it).
    QFuture<void> removeEntry(const QString &id);
    // Drops entries from the list only (their rows are gone already).
    void forgetEntries(const QSet<QString> &ids);

    // Other limits for the texts of one peer, and of all strangers (tests).
    void setReceivedTextLimits(ReceivedTextLimits limits) { m_receivedLimits = limits; }
    void setStrangerTextLimits(ReceivedTextLimits limits) { m_strangerLimits = limits; }

protected:
    QList<DirectMessageEntry> build() override;

private:
    QFuture<void> storeState(DirectMessageEntry changed, int status, const QString &failReason,
                             const QString &unproven);

    std::unique_ptr<MessageDB> m_db;
    ReceivedTextLimits m_receivedLimits = receivedTextLimits;
    ReceivedTextLimits m_strangerLimits = strangerTextLimits;
};

inline const NotifierProvider<DirectMessageNotifier> directMessageProvider{"directMessageProvider"};

} // namespace kvr
