/*
 * Decides which announcements get an answer and feeds the accepted ones through a bounded queue.
 * enqueue tests for a repeat, then for queue room, then for the address's allowance; startNext
 * moves peers from the queue into running answers and runs again as each one finishes. mayCall
 * draws on the same allowance that enqueue uses for peers not marked as known, so both share one
 * budget.
 */
#include "nearby/discovery/announcement_answers.h"

#include "core/logging/logger.h"
#include "core/util/monotonic_clock.h"

#include <QFutureWatcher>

namespace kvr {

static const Logger log("Multicast");

namespace {
constexpr qint64 kPruneEveryMs = 1000;
constexpr qsizetype kMaxRemembered = 4096;
} // namespace

AnnouncementAnswers::AnnouncementAnswers(std::function<QFuture<void>(const Device &)> answer, QObject *parent)
    : QObject(parent), m_answer(std::move(answer)), m_nowMs(&monotonicMs)
{}

void AnnouncementAnswers::prune(qint64 nowMs)
{
    m_prunedAt = nowMs;
    m_answeredAt.removeIf([nowMs](const auto &it) { return nowMs - it.value() >= kRepeatMs; });
    // Entries younger than kRepeatMs can still exceed the cap. Clearing them bounds memory; a
    // later round may then be answered twice, but still within its address's allowance.
    if (m_answeredAt.size() > kMaxRemembered)
        m_answeredAt.clear();
    m_byAddress.prune(nowMs);
    m_byKnownAddress.prune(nowMs);
}

void AnnouncementAnswers::enqueue(const Device &peer, bool known)
{
    const qint64 now = m_nowMs();
    if (now - m_prunedAt >= kPruneEveryMs)
        prune(now);
    const QString target = peer.ip + QLatin1Char(':') + QString::number(peer.port);
    if (const auto it = m_answeredAt.constFind(target); it != m_answeredAt.constEnd() && now - *it < kRepeatMs)
        return; // a later round of an announcement just answered
    // A full queue short-circuits before spend, so a peer dropped for lack of room loses none of
    // its allowance. m_answeredAt is not written either, so a later round can still be answered.
    if (qsizetype(m_waiting.size()) >= kWaiting || !(known ? m_byKnownAddress : m_byAddress).spend(peer.ip, now)) {
        log.fine(QStringLiteral("Not answering %1: too many announcements to answer").arg(target));
        return;
    }
    m_answeredAt.insert(target, now);
    m_waiting.push_back(peer);
    startNext();
}

bool AnnouncementAnswers::mayCall(const QString &address)
{
    const qint64 now = m_nowMs();
    if (now - m_prunedAt >= kPruneEveryMs)
        prune(now);
    if (m_byAddress.spend(address, now))
        return true;
    log.fine(QStringLiteral("Not calling %1: its allowance is spent").arg(address));
    return false;
}

void AnnouncementAnswers::startNext()
{
    while (m_running < kRunning && !m_waiting.empty()) {
        const Device peer = std::move(m_waiting.front());
        m_waiting.pop_front();
        ++m_running;
        // Over whatever its outcome, also when its future was dropped
        // unfinished (no continuation runs then; a watcher still hears it).
        auto *watcher = new QFutureWatcher<void>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            watcher->deleteLater();
            --m_running;
            startNext();
        });
        watcher->setFuture(m_answer(peer));
    }
}

} // namespace kvr
