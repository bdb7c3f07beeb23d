/*
 * Finds out which devices no longer answer by asking their endpoints for info, and reports each
 * change through the away and back hooks. round gathers the online and the away devices and queues
 * one ask per endpoint; askNext takes them off the queue at a pace spread over the interval; ask
 * sends the call, and answered settles it for each fingerprint. An endpoint stays in m_asking from
 * queueing until its call is over, so no second ask for it is queued meanwhile. A registration
 * that arrives during a call makes that call's outcome void for the device.
 */
#include "nearby/discovery/presence_watch.h"

#include "core/identity/security_notifier.h"
#include "core/logging/logger.h"
#include "core/util/monotonic_clock.h"
#include "nearby/api_route.h"
#include "nearby/discovery/info_call.h"
#include "nearby/http/http_client_set.h"
#include "nearby/http/http_error.h"
#include "nearby/model/info_dto.h"

#include <QFutureWatcher>

#include <algorithm>

namespace kvr {

static const Logger log("NearbyDevices");

namespace {

// The answer is the device's own: it names the device, or, from a legacy
// peer (whose info may name no fingerprint), at least no other one.
bool asItself(const Device &device, const HttpResponse &response)
{
    if (answersAs(device, response))
        return true;
    // Only version 1.0 is treated leniently: an info without a fingerprint passes, while one that
    // names another device, or a body that does not parse, does not.
    if (device.version != QLatin1String("1.0"))
        return false;
    try {
        return !fromJsonText<InfoDto>(response.body).fingerprint;
    } catch (const JsonError &) {
        return false;
    }
}

// The scheme is part of the key: port 4000 over HTTPS ends in "|4000|1" and over plain HTTP in
// "|4000|0", so the two are asked separately.
QString endpointOf(const Device &device)
{
    return QStringLiteral("%1|%2|%3").arg(device.ip).arg(device.port).arg(int(device.https));
}

} // namespace

PresenceWatch::PresenceWatch(Container &container, Hooks hooks, QObject *parent)
    : QObject(parent), m_container(container), m_hooks(std::move(hooks))
{
    connect(&m_timer, &QTimer::timeout, this, &PresenceWatch::round);
    // Single-shot, because askNext works out a new delay each time from what is left in the queue.
    m_pace.setSingleShot(true);
    connect(&m_pace, &QTimer::timeout, this, &PresenceWatch::askNext);
}

void PresenceWatch::seen(const QString &fingerprint, bool overConnection)
{
    // Each registration takes the next number, by which a pending call can tell that the device
    // registered meanwhile: noted as 4 when asked and 5 at the answer, the outcome is ignored.
    m_seenAt.insert(fingerprint, ++m_registrations);
    m_misses.remove(fingerprint);
    m_away.remove(fingerprint); // online again
    if (overConnection)
        heard(fingerprint);
    // Started by the first registration and left alone while it runs: starting it again would
    // reset the interval, and frequent registrations could put off the round without end.
    if (!m_timer.isActive())
        m_timer.start(interval);
}

void PresenceWatch::heard(const QString &fingerprint)
{
    if (!fingerprint.isEmpty())
        m_answered.insert(fingerprint, monotonicMs());
}

bool PresenceWatch::heardLately(const QString &fingerprint, qint64 now) const
{
    const auto it = m_answered.constFind(fingerprint);
    // The limit is exclusive: with an interval of 5000, a device heard at 1000 still counts at
    // 5999 and no longer at 6000.
    return it != m_answered.constEnd() && *it > 0 && now - *it < interval.count();
}

void PresenceWatch::round()
{
    const qint64 now = monotonicMs();
    QList<Device> candidates = m_hooks.online();
    QSet<QString> marked;
    for (const Device &device : std::as_const(candidates))
        marked.insert(device.fingerprint);
    // Those taken off the online set are asked still, while they are listed.
    for (auto it = m_away.begin(); it != m_away.end();) {
        // A device that is online again is already marked and leaves the away set here, as does
        // one that the list no longer finds.
        const std::optional<Device> device = marked.contains(*it) ? std::nullopt : m_hooks.find(*it);
        if (!device) {
            it = m_away.erase(it);
            continue;
        }
        candidates << *device;
        marked.insert(*it);
        ++it;
    }
    // Those neither online nor away (a rescan, pushed out) start afresh.
    m_misses.removeIf([&](const auto &it) { return !marked.contains(it.key()); });
    // Unlike the misses, the registration number and the time last heard are kept for a device
    // that is neither online nor away, as long as the list still finds it.
    m_seenAt.removeIf([&](const auto &it) { return !marked.contains(it.key()) && !m_hooks.find(it.key()); });
    m_answered.removeIf([&](const auto &it) { return !marked.contains(it.key()) && !m_hooks.find(it.key()); });

    // One ask per endpoint, for all the devices listed there that once
    // answered as themselves and were not heard from since the last round.
    QHash<QString, qsizetype> groups;
    // The length before this round's additions shows at the end whether anything new was queued.
    const qsizetype queued = qsizetype(m_toAsk.size());
    for (const Device &device : std::as_const(candidates)) {
        if (device.fingerprint.isEmpty() || !m_answered.contains(device.fingerprint) ||
            heardLately(device.fingerprint, now))
            continue;
        const QString endpoint = endpointOf(device);
        if (const auto group = groups.constFind(endpoint); group != groups.constEnd()) {
            // The stored index stays valid because the queue only grows at its back within this
            // loop: with 2 asks waiting, the first new endpoint gets index 2 and keeps it.
            m_toAsk[std::size_t(*group)].fingerprints << device.fingerprint;
            continue;
        }
        if (m_asking.contains(endpoint))
            continue; // still asked since an earlier round
        m_asking.insert(endpoint);
        groups.insert(endpoint, qsizetype(m_toAsk.size()));
        m_toAsk.push_back({endpoint, {device.fingerprint}});
    }
    // When the pace timer is already running it will reach the new asks itself; calling askNext
    // now would send one ahead of its turn.
    if (qsizetype(m_toAsk.size()) > queued && !m_pace.isActive())
        askNext();
}

void PresenceWatch::askNext()
{
    // With kRunning calls under way nothing is taken, but the timer below is set again, so the
    // queue is tried later.
    if (m_running < kRunning && !m_toAsk.empty()) {
        const Ask next = std::move(m_toAsk.front());
        m_toAsk.pop_front();
        ask(next);
    }
    // With 4 asks left and an interval of 1000 ms, the next follows after 1000 / 5 = 200 ms. The
    // lower bound of 1 keeps a very long queue from giving a delay of 0.
    if (m_toAsk.empty())
        return;
    // The rest of the round, spread over the interval.
    m_pace.start(std::max<qint64>(1, interval.count() / qint64(m_toAsk.size() + 1)));
}

void PresenceWatch::ask(const Ask &next)
{
    // Where the list holds them now, not heard from meanwhile.
    const qint64 now = monotonicMs();
    QList<Device> members;
    for (const QString &fingerprint : next.fingerprints) {
        const std::optional<Device> device = m_hooks.find(fingerprint);
        if (device && endpointOf(*device) == next.endpoint && !heardLately(fingerprint, now))
            members << *device;
    }
    // No call is made, so no watcher will release the endpoint: it must leave m_asking here, or
    // later rounds would pass over it for good.
    if (members.isEmpty() || (m_hooks.mayCall && !m_hooks.mayCall(members.first().ip))) {
        m_asking.remove(next.endpoint);
        return;
    }
    // The one heard there last serves there (over HTTPS its certificate is
    // the one asked for).
    const Device &asked = *std::max_element(members.begin(), members.end(), [this](const Device &a, const Device &b) {
        return m_answered.value(a.fingerprint) < m_answered.value(b.fingerprint);
    });
    // The registration numbers are copied before the call is sent, for answered to compare with
    // those current when it ends.
    QStringList fingerprints;
    QHash<QString, quint64> seenAt;
    for (const Device &member : std::as_const(members)) {
        fingerprints << member.fingerprint;
        seenAt.insert(member.fingerprint, m_seenAt.value(member.fingerprint));
    }
    // Raised once the call is certain, and lowered only by the watcher below.
    ++m_running;
    const auto client = m_container.read(httpClientsProvider).state().callbackClient;
    const QString own = m_container.read(securityProvider).state().certificateHash;
    // Over whatever its outcome, also when its future was dropped unfinished.
    auto *watcher = new QFutureWatcher<void>(this);
    // Connected before setFuture, so that a future already finished still frees its slot. The
    // endpoint is captured by value because the ask belongs to askNext and is gone by then.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, endpoint = next.endpoint] {
        watcher->deleteLater();
        --m_running;
        m_asking.remove(endpoint);
    });
    watcher->setFuture(
        client
            ->send(infoCall(targetDirect(ApiRoute::info, asked.ip, asked.port, asked.https, asked.version), asked.https,
                            asked, own))
            .then(this,
                  [this, fingerprints, seenAt](const HttpResponse &response) {
                      // The one response is judged against each device listed at the endpoint, so
                      // it can confirm one of them and count as a miss for another.
                      answered(
                          fingerprints, seenAt,
                          [&response](const Device &device) { return asItself(device, response); }, false);
                  })
            .onFailed(this,
                      [this, fingerprints, seenAt](const Error &e) {
                          // A refused connection is told apart from other errors, because it takes
                          // a device offline without waiting for further misses.
                          answered(fingerprints, seenAt, {}, e.errorKind() == ErrorKind::refused);
                      })
            .onFailed(this, [this, fingerprints, seenAt] { answered(fingerprints, seenAt, {}, false); }));
}

void PresenceWatch::answered(const QStringList &fingerprints, const QHash<QString, quint64> &seenAt,
                             const std::function<bool(const Device &)> &asItself, bool refused)
{
    for (const QString &fingerprint : fingerprints) {
        // Registered again since it was asked: the registration tells more.
        if (m_seenAt.value(fingerprint) != seenAt.value(fingerprint))
            continue;
        const std::optional<Device> device = m_hooks.find(fingerprint);
        if (!device)
            continue;
        // A failed call passes an empty function, which leads straight to the branch for misses.
        if (asItself && asItself(*device)) {
            m_misses.remove(fingerprint);
            if (m_away.remove(fingerprint)) {
                log.info(QStringLiteral("%1 (%2:%3) answers again: online")
                             .arg(device->alias, device->ip)
                             .arg(device->port));
                // Called only when the device was in the away set, so an online device that keeps
                // answering causes no report.
                m_hooks.back(fingerprint);
            }
        } else if (!m_away.contains(fingerprint) && (refused || ++m_misses[fingerprint] >= kMisses)) {
            // Reached at once on a refusal, otherwise on the last of kMisses misses in a row: if
            // that were 3, two failed calls would only be counted and the third would take the
            // device offline. The count is cleared, and further misses are not counted while it is
            // away.
            m_misses.remove(fingerprint);
            m_away.insert(fingerprint);
            log.info(QStringLiteral("%1 (%2:%3) no longer answers: offline")
                         .arg(device->alias, device->ip)
                         .arg(device->port));
            // The away set is updated before the hook runs, so whatever the hook calls back into
            // finds the device already away.
            m_hooks.away(fingerprint);
        }
    }
}

} // namespace kvr
