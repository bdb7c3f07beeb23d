#pragma once

#include "core/settings/persistence_service.h"
#include "core/state/container.h"
#include "database/daos/message_db.h"
#include "database/database_holder.h"

#include <QFuture>

#include <memory>

namespace kvr {

// The newest history entries of one direction, at most 100, newest first,
// kept in memory; each new entry is stored in message_entity_tb first. The
// first list is what the settings store holds for the direction. A list is
// always built from the state current when it is published, so entries added
// while an earlier save is still running are not lost.
template <class Entry>
class HistoryNotifier : public Notifier<QList<Entry>> {
public:
    static constexpr int maxEntries = 100;

    // Drops the entries of that id and deletes its row (also when only the
    // table knows it). On failure the list stays as it was.
    QFuture<void> removeEntry(const QString &id)
    {
        return m_db->removeMessageByMsgId(id).then(this, [this, id] {
            QList<Entry> next;
            for (const Entry &entry : this->state())
                if (entry.id != id)
                    next << entry;
            this->setState(next);
        });
    }

protected:
    using Save = QFuture<void> (MessageDB::*)(const Entry &);

    QList<Entry> build() override
    {
        auto service = this->container().read(persistenceProvider);
        m_service = service.get();
        m_db = std::make_unique<MessageDB>(DatabaseHolder::get());
        return initialEntries(*m_service);
    }
    virtual QList<Entry> initialEntries(const PersistenceService &service) const = 0;

    // Completes with false when saving to history is off (nothing stored).
    QFuture<bool> add(const Entry &entry, Save save)
    {
        if (!m_service->isSaveToHistory())
            return QtFuture::makeReadyFuture(false);
        return ((*m_db).*save)(entry).then(this, [this, entry] {
            QList<Entry> next = QList<Entry>{entry} + this->state();
            if (next.size() > maxEntries)
                next.resize(maxEntries);
            this->setState(next);
            return true;
        });
    }

private:
    PersistenceService *m_service = nullptr;
    std::unique_ptr<MessageDB> m_db;
};

} // namespace kvr
