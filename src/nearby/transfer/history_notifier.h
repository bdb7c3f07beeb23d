#pragma once

#include "core/logging/logger.h"
#include "core/settings/persistence_service.h"
#include "core/state/container.h"
#include "core/util/exit_now.h"
#include "core/util/freed_memory.h"
#include "database/daos/message_db.h"
#include "database/database_error.h"
#include "database/database_holder.h"

#include <QFuture>
#include <QFutureInterface>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <utility>

namespace kvr {

inline const Logger &historyLog()
{
    static const Logger log("MessageDB");
    return log;
}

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

    // Drops entries from the list only (their rows are gone already).
    void forgetEntries(const QSet<QString> &ids)
    {
        if (ids.isEmpty())
            return;
        QList<Entry> next = this->state();
        next.removeIf([&](const Entry &entry) { return ids.contains(entry.id); });
        this->setState(next);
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
    // The entries of one save, stored and listed, oldest first: the timeline shows them.
    virtual void stored(const QList<Entry> &entries) = 0;

    // Completes with false when saving to history is off (nothing stored).
    // Entries added while a save runs wait and go together in the next one,
    // a moment after it: a transfer adds one per file, and each trip to the
    // database thread wakes two threads.
    QFuture<bool> add(const Entry &entry, SaveAll saveAll)
    {
        if (!m_service->isSaveToHistory())
            return QtFuture::makeReadyFuture(false);
        m_saveAll = saveAll;
        QFutureInterface<bool> promise;
        promise.reportStarted();
        m_waiting.append({entry, promise});
        if (!m_saving)
            saveWaiting();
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
    using Saved = QFuture<QList<std::exception_ptr>>;

    // Saves the batch on the database thread, each entry in a savepoint of
    // its own; answers what became of each (null: saved).
    Saved save(const QList<Waiting> &batch)
    {
        QList<Entry> entries;
        entries.reserve(batch.size());
        for (const Waiting &w : batch)
            entries << w.entry;
        return ((*m_db).*m_saveAll)(entries);
    }
    static QList<std::exception_ptr> errorsOf(const Saved &saved, qsizetype count)
    {
        QList<std::exception_ptr> errors;
        try {
            errors = saved.result();
        } catch (...) {
            errors = QList<std::exception_ptr>(count, std::current_exception());
        }
        errors.resize(count);
        return errors;
    }
    static void finish(const QList<Waiting> &batch, const QList<std::exception_ptr> &errors)
    {
        for (qsizetype i = 0; i < batch.size(); ++i) {
            QFutureInterface<bool> promise = batch.at(i).promise;
            if (errors.at(i))
                promise.reportException(errors.at(i));
            else
                promise.reportResult(true);
            promise.reportFinished();
        }
    }

    void saveWaiting()
    {
        m_saving = !m_waiting.isEmpty();
        if (!m_saving)
            return;
        m_inFlight = std::exchange(m_waiting, {});
        save(m_inFlight).then(this, [this](Saved done) {
            const QList<Waiting> batch = std::exchange(m_inFlight, {});
            const QList<std::exception_ptr> errors = errorsOf(done, batch.size());
            // The list first, newest first and in place, then the callers.
            QList<Entry> saved;
            for (qsizetype i = 0; i < batch.size(); ++i)
                if (!errors.at(i))
                    saved << batch.at(i).entry;
            if (!saved.isEmpty()) {
                this->mutateState([&](QList<Entry> &list) {
                    for (const Entry &entry : saved)
                        list.prepend(entry);
                    if (list.size() > maxEntries)
                        list.resize(maxEntries);
                });
                // The callers hear back whatever the timeline does with them.
                try {
                    stored(saved);
                } catch (const std::exception &e) {
                    historyLog().warning(QStringLiteral("The timeline refused stored history"),
                                         QString::fromUtf8(e.what()));
                }
            }
            finish(batch, errors);
            // Entries that came meanwhile wait a moment more, so that a
            // transfer of many files saves them in few trips.
            if (!m_waiting.isEmpty()) {
                QTimer::singleShot(kGatherTime, this, [this] { saveWaiting(); });
            } else {
                m_saving = false;
                // A transfer's files are recorded last: what they used goes back.
                returnFreedMemorySoon();
            }
        });
    }

    // The application ends without destroying anything (see exitNow), so
    // entries still waiting go to the database thread at once; it finishes
    // its queue before the process ends. Their callers hear back as usual;
    // the list is not updated any more.
    void saveBeforeExit()
    {
        if (m_waiting.isEmpty())
            return;
        const QList<Waiting> batch = std::exchange(m_waiting, {});
        save(batch).then([batch](Saved done) { finish(batch, errorsOf(done, batch.size())); });
    }

    // Each save is one commit, whose pages cost more than its rows: during a
    // transfer of many small files a longer wait saves fewer, larger batches.
    static constexpr std::chrono::milliseconds kGatherTime{100};

    PersistenceService *m_service = nullptr;
    std::unique_ptr<MessageDB> m_db;
    QList<Waiting> m_waiting;  // to be saved next
    QList<Waiting> m_inFlight; // being saved
    bool m_saving = false;     // a save runs, or the next one is due
    SaveAll m_saveAll = nullptr;
    ExitHook m_saveBeforeExit{[this] { saveBeforeExit(); }};
};

} // namespace kvr
