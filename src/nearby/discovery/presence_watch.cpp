#include "nearby/discovery/presence_watch.h"

#include "core/identity/security_notifier.h"
#include "core/logging/logger.h"
#include "nearby/api_route.h"
#include "nearby/discovery/info_call.h"
#include "nearby/http/http_client_set.h"
#include "nearby/http/http_error.h"
#include "nearby/model/info_dto.h"

#include <QFutureWatcher>

namespace kvr {

static const Logger log("NearbyDevices");

namespace {

// The answer is the device's own: it names the device, or, from a legacy
// peer (whose info may name no fingerprint), at least no other one.
bool asItself(const Device &device, const HttpResponse &response)
{
    if (answersAs(device, response))
        return true;
    if (device.version != QLatin1String("1.0"))
        return false;
    try {
        return !fromJsonText<InfoDto>(response.body).fingerprint;
    } catch (const JsonError &) {
        return false;
    }
}

} // namespace

PresenceWatch::PresenceWatch(Container &container, std::function<QList<Device>()> online,
                             std::function<void(const QString &)> away, QObject *parent)
    : QObject(parent), m_container(container), m_online(std::move(online)), m_away(std::move(away))
{
    connect(&m_timer, &QTimer::timeout, this, &PresenceWatch::round);
}

void PresenceWatch::seen(const QString &fingerprint)
{
    m_seenAt.insert(fingerprint, ++m_registrations);
    m_misses.remove(fingerprint);
    if (!m_timer.isActive())
        m_timer.start(interval);
}

void PresenceWatch::round()
{
    const QList<Device> online = m_online();
    QSet<QString> marked;
    for (const Device &device : online)
        marked.insert(device.fingerprint);
    // Those no longer marked (a rescan, pushed out) start afresh.
    m_misses.removeIf([&](const auto &it) { return !marked.contains(it.key()); });
    m_seenAt.removeIf([&](const auto &it) { return !marked.contains(it.key()) && !m_asking.contains(it.key()); });
    for (const Device &device : online) {
        if (device.fingerprint.isEmpty() || m_asking.contains(device.fingerprint))
            continue; // still asked since an earlier round
        m_asking.insert(device.fingerprint);
        m_toAsk.push_back(device);
    }
    askNext();
}

void PresenceWatch::askNext()
{
    while (m_running < kRunning && !m_toAsk.empty()) {
        const Device device = std::move(m_toAsk.front());
        m_toAsk.pop_front();
        ++m_running;
        const auto client = m_container.read(httpClientsProvider).state().callbackClient;
        const QString own = m_container.read(securityProvider).state().certificateHash;
        const quint64 seenAt = m_seenAt.value(device.fingerprint);
        // Over whatever its outcome, also when its future was dropped unfinished.
        auto *watcher = new QFutureWatcher<void>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, fingerprint = device.fingerprint] {
            watcher->deleteLater();
            --m_running;
            m_asking.remove(fingerprint);
            askNext();
        });
        watcher->setFuture(
            client
                ->send(infoCall(targetDirect(ApiRoute::info, device.ip, device.port, device.https, device.version),
                                device.https, device, own))
                .then(this,
                      [this, device, seenAt](const HttpResponse &response) {
                          answered(device, seenAt, false, asItself(device, response));
                      })
                .onFailed(this,
                          [this, device, seenAt](const Error &e) {
                              answered(device, seenAt, e.errorKind() == ErrorKind::refused, false);
                          })
                .onFailed(this, [this, device, seenAt] { answered(device, seenAt, false, false); }));
    }
}

void PresenceWatch::answered(const Device &asked, quint64 seenAt, bool refused, bool asItself)
{
    const QString &fingerprint = asked.fingerprint;
    // Registered again since it was asked: the registration tells more.
    if (m_seenAt.value(fingerprint) == seenAt) {
        if (asItself) {
            m_misses.remove(fingerprint);
        } else if (refused || ++m_misses[fingerprint] >= kMisses) {
            m_misses.remove(fingerprint);
            log.info(
                QStringLiteral("%1 (%2:%3) no longer answers: offline").arg(asked.alias, asked.ip).arg(asked.port));
            m_away(fingerprint);
        }
    }
}

} // namespace kvr
