#pragma once

#include "core/settings/persistence_service.h"
#include "core/state/container.h"
#include "database/daos/message_db.h"
#include "database/database_error.h"
#include "database/database_holder.h"

#include <QFuture>
#include <QFutureInterface>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <utility>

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
    using SaveAll = QFuture<QList<std::exception_ptr>> (MessageDB::*)(const QList<Entry> &);

    QList<Entry> build() override
    {
        auto service = this->container().read(persistenceProvider);
        m_service = service.get();
        m_db = std::make_unique<MessageDB>(DatabaseHolder::get());
        return initialEntries(*m_service);
    }
    virtual QList<Entry> initialEntries(const PersistenceService &service) const = 0;

    // Completes with false when saving to history is off (nothing stored).
    // Entries added while a save runs wait and go together in the next one,
    // a moment after it: a transfer adds one per file, and each trip to the
    // database thread wakes two threads.
    QFuture<bool> add(const Entry &entry, SaveAll saveAll)
    {
        if (!m_service->isSaveToHistory())
            return QtFuture::makeReadyFuture(false);
        QFutureInterface<bool> promise;
        promise.reportStarted();
        m_waiting.append({entry, promise});
        if (!m_saving)
            saveWaiting(saveAll);
        return promise.future();
    }

    // Entries not saved yet fail when the notifier goes: a future dropped
    // unfinished would be cancelled, and Qt 6.4's failure handlers cannot
    // take a cancelled future.
    ~HistoryNotifier() override
    {
        const auto closed = std::make_exception_ptr(DatabaseError(QStringLiteral("the history was closed")));
        for (QList<Waiting> *list : {&m_inFlight, &m_waiting}) {
            for (Waiting &w : *list) {
                w.promise.reportException(closed);
                w.promise.reportFinished();
            }
            list->clear();
        }
    }

private:
    struct Waiting {
        Entry entry;
        QFutureInterface<bool> promise;
    };

    void saveWaiting(SaveAll saveAll)
    {
        m_saving = !m_waiting.isEmpty();
        if (!m_saving)
            return;
        m_inFlight = std::exchange(m_waiting, {});
        QList<Entry> entries;
        entries.reserve(m_inFlight.size());
        for (const Waiting &w : std::as_const(m_inFlight))
            entries << w.entry;
        ((*m_db).*saveAll)(entries).then(this, [this, saveAll](QFuture<QList<std::exception_ptr>> done) {
            const QList<Waiting> batch = std::exchange(m_inFlight, {});
            QList<std::exception_ptr> outcomes;
            std::exception_ptr whole;
            try {
                outcomes = done.result();
            } catch (...) {
                whole = std::current_exception();
            }
            const auto errorOf = [&](qsizetype i) { return whole ? whole : outcomes.value(i); };
            // The list first, newest first and in place, then the callers.
            bool anySaved = false;
            for (qsizetype i = 0; i < batch.size() && !anySaved; ++i)
                anySaved = !errorOf(i);
            if (anySaved)
                this->mutateState([&](QList<Entry> &list) {
                    for (qsizetype i = 0; i < batch.size(); ++i)
                        if (!errorOf(i))
                            list.prepend(batch.at(i).entry);
                    if (list.size() > maxEntries)
                        list.resize(maxEntries);
                });
            for (qsizetype i = 0; i < batch.size(); ++i) {
                QFutureInterface<bool> promise = batch.at(i).promise;
                if (const auto error = errorOf(i))
                    promise.reportException(error);
                else
                    promise.reportResult(true);
                promise.reportFinished();
            }
            // Entries that came meanwhile wait a moment more, so that a
            // transfer of many files saves them in few trips.
            if (!m_waiting.isEmpty())
                QTimer::singleShot(kGatherTime, this, [this, saveAll] { saveWaiting(saveAll); });
            else
                m_saving = false;
        });
    }

    static constexpr std::chrono::milliseconds kGatherTime{20};

    PersistenceService *m_service = nullptr;
    std::unique_ptr<MessageDB> m_db;
    QList<Waiting> m_waiting;  // to be saved next
    QList<Waiting> m_inFlight; // being saved
    bool m_saving = false;     // a save runs, or the next one is due
};

} // namespace kvr
