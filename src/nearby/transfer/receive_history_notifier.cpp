#include "nearby/transfer/receive_history_notifier.h"

#include "database/daos/message_entity_dao.h"
#include "nearby/chat/unify_message_provider.h"

#include <QUuid>

namespace kvr {

QFuture<void> ReceiveHistoryNotifier::addEntry(ReceiveHistoryEntry entry)
{
    entry.mediaId.reset();
    // The id is the sender's choice: it never replaces a row of another
    // conversation or of another kind. Such a clash gets an id of our own.
    return MessageEntityDao(DatabaseHolder::get())
        .getByMsgId(entry.id)
        .then(this,
              [this, entry](QFuture<std::optional<MessageEntityTbData>> stored) mutable {
                  bool clash = true;
                  try {
                      const auto row = stored.result();
                      clash = row
                          && (row->msgEntityType != QLatin1String("fileReceive")
                              || UnifyMessageProvider::peerKey(row->senderDeviceId, row->senderAlias)
                                  != UnifyMessageProvider::peerKey(entry.senderDeviceId, entry.senderAlias));
                  } catch (const Error &) {
                  }
                  if (clash)
                      entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                  return add(entry, &MessageDB::saveFileReceiveMessages);
              })
        .unwrap()
        .then([](bool) {});
}

QList<ReceiveHistoryEntry> ReceiveHistoryNotifier::initialEntries(const PersistenceService &service) const
{
    return service.getReceiveHistory();
}

void ReceiveHistoryNotifier::stored(const QList<ReceiveHistoryEntry> &entries)
{
    container().read(unifyMessageProvider).putReceiveEntries(entries);
}

} // namespace kvr
