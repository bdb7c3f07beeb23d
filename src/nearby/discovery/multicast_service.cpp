#include "nearby/discovery/multicast_service.h"

#include "core/identity/device_info.h"
#include "core/identity/security_notifier.h"
#include "core/logging/in_app_logs.h"
#include "core/logging/logger.h"
#include "core/settings/settings_notifier.h"
#include "nearby/clipboard/device_setting_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/announcement_answers.h"
#include "nearby/discovery/info_call.h"
#include "nearby/discovery/multicast_sockets.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/http/http_client_set.h"
#include "nearby/model/info_dto.h"
#include "core/util/monotonic_clock.h"
#include "model/nearby/peer_bounds.h"
#include "nearby/model/peer_device.h"
#include "nearby/network/network_state_notifier.h"
#include "nearby/server/server_notifier.h"

#include <QFutureWatcher>
#include <QJsonDocument>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QTimer>
#include <QUdpSocket>

namespace kvr {

static const Logger log("Multicast");
static const Logger routeLog("ApiRoute");

namespace {

QList<int> g_delays{100, 500, 2000};
int g_startWaitMs = MulticastService::kStartWaitMs;

QString endpointOf(const Device &d) { return QStringLiteral("%1|%2|%3").arg(d.ip).arg(d.port).arg(d.https); }

QString describe(const Device &d)
{
    return QStringLiteral("%1 (%2, model: %3)").arg(d.alias, d.ip, modelText(d.deviceModel));
}

template <class T>
QFuture<T> readyFuture(T value)
{
    return QtFuture::makeReadyFuture(std::move(value));
}

} // namespace

void MulticastService::setAnnouncementDelays(QList<int> delaysMs) { g_delays = std::move(delaysMs); }
void MulticastService::setStartWait(int ms) { g_startWaitMs = ms; }

MulticastService::MulticastService(Container &container)
    : m_container(container),
      m_answers(new AnnouncementAnswers([this](const Device &peer) { return answerAnnouncement(peer); }, this))
{
    m_askPace = new QTimer(this);
    m_askPace->setSingleShot(true);
    QObject::connect(m_askPace, &QTimer::timeout, this, [this] { askNextDevices(); });
}

bool MulticastService::mayCall(const QString &address) { return m_answers->mayCall(address); }

// The receiver's thread ends before the rest of the service goes.
MulticastService::~MulticastService() = default;

void MulticastService::discoveryLog(const QString &text) const { m_container.read(discoveryLogsProvider).addLog(text); }

QString MulticastService::ownFingerprint() const { return m_container.read(securityProvider).state().certificateHash; }

MulticastDto MulticastService::ownAnnouncement(bool announcement) const
{
    MulticastDto dto = peerRecord<MulticastDto>(ownPeer());
    dto.announcement = announcement;
    dto.announce = announcement;
    return dto;
}

Device MulticastService::ownPeer() const
{
    const DeviceInfoResult &info = m_container.read(deviceInfoProvider).state();
    const auto &settings = m_container.read(settingsProvider).state();
    const auto &server = m_container.read(serverProvider).state();
    Device own = m_container.read(deviceFullInfoProvider).state();
    own.did = info.deviceId;
    own.version = QStringLiteral("2.0");
    own.deviceModel = info.deviceModel;
    own.deviceType = info.deviceType;
    own.fingerprint = ownFingerprint();
    own.port = server ? server->port : settings.port;
    own.https = server ? server->https : settings.https;
    own.download = own.download.value && server.has_value();
    // Before the first reading of the addresses (the start's announcement)
    // they are read now: an announcement names where this device serves.
    own.allIps = m_container.read(networkStateProvider).currentAddresses();
    return own;
}

// The rounds of one announcement and everyone waiting for them.
struct MulticastService::Announcing {
    QByteArray datagram;
    QString group;
    quint16 port = 0;
    bool started = false; // its first round went out
    QList<std::shared_ptr<QPromise<void>>> waiting;
    // While the first round waits for the server's start: until when, and
    // the wait under way (the start's end or the time, whichever comes first).
    std::optional<qint64> startWaitEnds;
    int startWaits = 0;
    QMetaObject::Connection startEnded;
};

std::pair<quint16, bool> MulticastService::discoveryPort() const
{
    if (const auto &server = m_container.read(serverProvider).state())
        return {quint16(server->port), server->https};
    if (m_binding.port != 0)
        return {m_binding.port, m_binding.https};
    const auto &settings = m_container.read(settingsProvider).state();
    return {quint16(settings.port), settings.https};
}

QFuture<void> MulticastService::sendAnnouncement()
{
    const auto &settings = m_container.read(settingsProvider).state();
    const QString group = settings.multicastGroup;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Asked again before the first round went out (a rescan announces once
    // itself and once for its subnet scans, the listener starts as the
    // server does): the same rounds serve both, so every peer does not
    // answer each of them twice at the same moment. The first round tells
    // this device as it is then, where discovery runs then.
    if (const auto running = m_announcing.lock(); running && !running->started && running->group == group) {
        running->waiting << promise;
        return promise->future();
    }
    auto announcing = std::make_shared<Announcing>();
    announcing->group = group;
    announcing->waiting << promise;
    m_announcing = announcing;
    // The sockets go with the rounds.
    auto sockets = std::shared_ptr<QList<BoundSocket>>(
        new QList<BoundSocket>(bindMulticastSockets(group, std::nullopt)), [](QList<BoundSocket> *list) {
            for (const auto &bound : std::as_const(*list))
                delete bound.socket;
            delete list;
        });

    // Only the pending timer holds the rounds, so they end after the last one
    // or when this service goes first (its timer goes with it, and the
    // dropped promises cancel the futures).
    auto round = std::make_shared<std::function<void(int)>>();
    *round = [this, sockets, announcing, next = std::weak_ptr(round)](int index) {
        // Peers answer at once, with a request to this device's server: the
        // first round waits for a start of the server under way, but not
        // for one that does not end.
        auto &server = m_container.read(serverProvider);
        if (!announcing->started && server.isStarting()) {
            const qint64 now = monotonicMs();
            if (!announcing->startWaitEnds)
                announcing->startWaitEnds = now + g_startWaitMs;
            if (now < *announcing->startWaitEnds) {
                const int wait = ++announcing->startWaits;
                auto resume = [announcing, wait, round = next.lock()] {
                    if (announcing->startWaits != wait || announcing->started)
                        return;
                    ++announcing->startWaits; // the other of the two is over too
                    QObject::disconnect(announcing->startEnded);
                    (*round)(0);
                };
                announcing->startEnded =
                    QObject::connect(&server, &ServerNotifier::startEnded, this, resume, Qt::SingleShotConnection);
                QTimer::singleShot(int(*announcing->startWaitEnds - now), this, resume);
                return;
            }
            log.info(QStringLiteral("The server is still starting after %1 ms: announced as it is").arg(g_startWaitMs));
        }
        // Each round tells this device as it is now: a round still due when
        // the server moved to another port or scheme must not send peers
        // back to the old one.
        const MulticastDto own = ownAnnouncement(true);
        if (!announcing->started) {
            announcing->port = discoveryPort().first;
            // What peers heard of this device's addresses.
            const QStringList named = own.allIps.value_or(QStringList());
            m_announcedFrom = QSet<QString>(named.begin(), named.end());
        }
        announcing->datagram = toJsonText(own);
        announcing->started = true;
        discoveryLog(QStringLiteral("[ANNOUNCE/UDP]"));
        for (const auto &bound : *sockets) {
            if (bound.socket->writeDatagram(announcing->datagram, QHostAddress(announcing->group), announcing->port) <
                0)
                discoveryLog(bound.socket->errorString());
        }
        if (index + 1 < g_delays.size()) {
            QTimer::singleShot(g_delays[index + 1], this, [round = next.lock(), index] { (*round)(index + 1); });
            return;
        }
        for (const auto &waiting : std::as_const(announcing->waiting))
            waiting->finish();
    };
    if (g_delays.isEmpty()) {
        promise->finish();
        return promise->future();
    }
    QTimer::singleShot(g_delays.first(), this, [round] { (*round)(0); });
    return promise->future();
}

bool MulticastService::announcedFrom(const QStringList &addresses) const
{
    return !m_announcedFrom.isEmpty() && QSet<QString>(addresses.begin(), addresses.end()) == m_announcedFrom;
}

void MulticastService::startListener(std::function<void(const Device &)> onDevice)
{
    if (m_listening) {
        log.info(QStringLiteral("Already listening to multicast"));
        return;
    }
    m_listening = true;
    m_onDevice = std::move(onDevice);
    m_receiver = std::make_unique<AnnouncementReceiver>(
        this, [this](const AnnouncementReceiver::Batch &batch) { onReceived(batch); });
    rebindListener();
    // Follow a changed group, interfaces that come and go, and a new identity
    // (this device's own announcements are known by its fingerprint).
    for (NotifierBase *source : std::initializer_list<NotifierBase *>{&m_container.read(settingsProvider),
                                                                      &m_container.read(networkStateProvider),
                                                                      &m_container.read(securityProvider)})
        QObject::connect(source, &NotifierBase::stateChanged, this, [this] { rebindListener(); });
    // The devices of the history are heard where they were last seen.
    QObject::connect(&m_container.read(nearbyDevicesProvider), &NotifierBase::stateChanged, this,
                     [this] { followKnownDevices(); });
    followKnownDevices();
    // And the server's port and scheme. Its state changes with every file
    // received, so only a change of those rebinds. A server that starts
    // again (a restart with new settings: another port, HTTPS on or off)
    // makes this device known at once, so the peers that know it find it
    // where it serves now without looking again (those on another port are
    // asked where they were last seen by the server's start: askKnownDevices).
    m_serving = m_container.read(serverProvider).state().has_value();
    QObject::connect(&m_container.read(serverProvider), &NotifierBase::stateChanged, this, [this] {
        if (discoveryPort() != std::pair(m_binding.port, m_binding.https))
            rebindListener();
        const bool serving = m_container.read(serverProvider).state().has_value();
        if (serving && !m_serving)
            sendAnnouncement();
        m_serving = serving;
    });
    sendAnnouncement();
}

void MulticastService::rebindListener()
{
    const auto &settings = m_container.read(settingsProvider).state();
    QStringList interfaces;
    for (const auto &iface : multicastInterfaces())
        interfaces << iface.name() + QLatin1Char('=') + addressesOf(iface).join(QLatin1Char(','));
    const auto [port, https] = discoveryPort();
    QList<quint16> knownPorts = m_knownPorts;
    knownPorts.removeAll(port);
    const AnnouncementReceiver::Binding binding{settings.multicastGroup, port, ownFingerprint(), https, knownPorts};
    if (binding == m_binding && interfaces == m_listenInterfaces)
        return;
    m_binding = binding;
    m_listenInterfaces = interfaces;
    m_receiver->bind(binding);
}

void MulticastService::followKnownDevices()
{
    QList<quint16> ports;
    QSet<QString> fingerprints;
    const auto &nearby = m_container.read(nearbyDevicesProvider);
    const auto follow = [&](const Device &device) {
        if (!device.fingerprint.isEmpty())
            fingerprints.insert(device.fingerprint);
        if (device.port > 0 && device.port <= 65535 && !ports.contains(device.port) && ports.size() < kMaxKnownPorts)
            ports << quint16(device.port);
    };
    // Where the list has them now, then where the history last saw them.
    for (const KeyedDevice &entry : nearby.state().devices) {
        if (nearby.inHistory(entry.device))
            follow(entry.device);
    }
    for (const Device &device : nearby.history())
        follow(device);
    std::sort(ports.begin(), ports.end());
    if (fingerprints != m_knownFingerprints) {
        m_knownFingerprints = fingerprints;
        m_receiver->setKnownElsewhere(fingerprints);
    }
    if (ports != m_knownPorts) {
        m_knownPorts = ports;
        rebindListener();
    }
}

void MulticastService::onReceived(const AnnouncementReceiver::Batch &batch)
{
    for (const QString &line : batch.logLines)
        discoveryLog(line);
    const bool serving = m_container.read(serverProvider).state().has_value();
    for (const AnnouncementIntake::Result &result : batch.results) {
        if (!result.device) {
            discoveryLog(result.error);
            continue;
        }
        if (m_onDevice)
            m_onDevice(*result.device);
        if (result.announce && serving) {
            // A device of the history, announcing from where it is known.
            const auto &nearby = m_container.read(nearbyDevicesProvider);
            const bool known =
                nearby.inHistory(*result.device) && nearby.currentRecord(*result.device).ip == result.device->ip;
            m_answers->enqueue(*result.device, known);
        }
    }
}

// This device's record, registered with `peer` where it was heard. The
// connection is not kept: most peers are told once.
HttpRequest MulticastService::registerRequest(const Device &peer, const RegisterDto &own)
{
    HttpRequest request;
    request.method = "POST";
    request.url = targetDirect(ApiRoute::register_, peer.ip, peer.port, peer.https, peer.version);
    request.fingerprint = peer.fingerprint;
    request.headers = {{"content-type", "application/json"}, {"connection", "close"}};
    request.body = toJsonText(own);
    return request;
}

QFuture<void> MulticastService::answerAnnouncement(const Device &peer)
{
    // The listener has just registered the peer.
    discoveryLog(QStringLiteral("[RESPONSE/TCP] register peer device: ") + describe(peer));

    // The peer is answered where its announcement came from: the addresses it
    // lists are not probed, so a datagram cannot send this device to other
    // hosts. The connection is not kept: most peers are answered once. An
    // answer that names the peer tells that it serves there (the presence
    // watch may ask it later).
    const auto client = m_container.read(httpClientsProvider).state().scanClient;
    return client->send(registerRequest(peer, peerRecord<RegisterDto>(ownPeer())))
        .then(this,
              [this, peer](const HttpResponse &response) {
                  discoveryLog(QStringLiteral("[RESPONSE/TCP] Announcement of %1 via TCP").arg(describe(peer)));
                  if (answersAs(peer, response))
                      m_container.read(nearbyDevicesProvider).answeredAsItself(peer);
              })
        .onFailed(this, [this, peer] {
            sendUdpAnswer();
            discoveryLog(
                QStringLiteral("[RESPONSE/UDP] Announcement of %1 with UDP because TCP failed").arg(describe(peer)));
        });
}

void MulticastService::askKnownDevices()
{
    const auto &server = m_container.read(serverProvider).state();
    if (!server)
        return;
    // Each endpoint once, and again only kAskSpacingMs after its ask began
    // while this device serves where it did (a rescan follows the start, the
    // person may press ⟳ again and again); those still waiting their turn
    // from an earlier call keep it.
    const qint64 now = monotonicMs();
    const std::pair serving(server->port, server->https);
    if (serving != m_askedFrom)
        m_askedAt.clear();
    m_askedFrom = serving;
    m_askedAt.removeIf([now](const auto &it) { return now - it.value() >= kAskSpacingMs; });
    const auto &nearby = m_container.read(nearbyDevicesProvider);
    for (const Device &stored : nearby.history()) {
        // Where it was seen last: as the list holds it now (it may have
        // moved since it was stored, proven or not), else as stored.
        const Device known = nearby.currentRecord(stored);
        const QString endpoint = endpointOf(known);
        if (known.ip.isEmpty() || known.port <= 0 || known.port > 65535 || m_askedAt.contains(endpoint) ||
            m_queued.contains(endpoint))
            continue;
        m_queued.insert(endpoint);
        m_toAsk.push_back(known);
    }
    askNextDevices();
}

void MulticastService::askNextDevices()
{
    if (!m_container.read(serverProvider).state()) {
        m_toAsk.clear(); // stopped meanwhile: there is nothing to tell
        m_queued.clear();
        return;
    }
    // One at a time, kAskPaceMs apart: a history of devices that all refuse
    // at once is not a burst of connections.
    if (m_askPace->isActive() || m_asking >= AnnouncementAnswers::kRunning || m_toAsk.empty())
        return;
    const Device known = std::move(m_toAsk.front());
    m_toAsk.pop_front();
    const QString endpoint = endpointOf(known);
    m_queued.remove(endpoint);
    m_askedAt.insert(endpoint, monotonicMs());
    if (m_answers->mayCall(known.ip))
        askDevice(known);
    else
        discoveryLog(QStringLiteral("[RESPONSE/TCP] Not asking %1 where it was last seen: its address was called "
                                    "often lately")
                         .arg(describe(known)));
    if (!m_toAsk.empty())
        m_askPace->start(kAskPaceMs);
}

void MulticastService::askDevice(const Device &known)
{
    ++m_asking;
    // The call-back client's time-outs: an endpoint that lets the connection
    // in and never answers holds a place only for a while.
    const auto client = m_container.read(httpClientsProvider).state().callbackClient;
    const RegisterDto own = peerRecord<RegisterDto>(ownPeer());
    HttpRequest request = registerRequest(known, own);
    // Over whatever its outcome, also when its future was dropped unfinished.
    auto *watcher = new QFutureWatcher<void>(this);
    QObject::connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        --m_asking;
        askNextDevices();
    });
    watcher->setFuture(client->send(std::move(request))
                           .then(this,
                                 [this, known, port = own.port](const HttpResponse &response) {
                                     discoveryLog(QStringLiteral("[RESPONSE/TCP] Told %1 of port %2 via TCP")
                                                      .arg(describe(known))
                                                      .arg(port.value_or(0)));
                                     takeAnswer(known, response);
                                 })
                           .onFailed(this, [this, known](const std::exception &e) {
                               discoveryLog(QStringLiteral("[RESPONSE/TCP] Asking %1 where it was last seen "
                                                           "(port %2) failed: %3")
                                                .arg(describe(known))
                                                .arg(known.port)
                                                .arg(QString::fromUtf8(e.what())));
                           }));
}

void MulticastService::takeAnswer(const Device &asked, const HttpResponse &response)
{
    // The device's own server answered where it was last seen (over HTTPS
    // with the certificate it proved there): a record of it there, judged
    // as any other.
    Device answered;
    try {
        answered = boundedPeer(fromJsonText<InfoDto>(response.body).toDevice(asked.ip, asked.port, asked.https));
    } catch (const Error &e) {
        discoveryLog(
            QStringLiteral("[RESPONSE/TCP] The answer of %1 is unreadable: %2").arg(describe(asked), e.message()));
        return;
    }
    m_container.read(nearbyDevicesProvider)
        .registerDevice(answered, NearbyDevicesNotifier::Source::connection,
                        asked.https ? asked.fingerprint : QString())
        .onFailed(this, [](const std::exception &e) {
            log.info(QStringLiteral("The answer of a known device was not taken: ") + QString::fromUtf8(e.what()));
        });
}

void MulticastService::sendUdpAnswer()
{
    const auto &settings = m_container.read(settingsProvider).state();
    const QByteArray datagram = toJsonText(ownAnnouncement(false));
    for (const auto &bound : bindMulticastSockets(settings.multicastGroup, std::nullopt)) {
        if (bound.socket->writeDatagram(datagram, QHostAddress(settings.multicastGroup), discoveryPort().first) < 0)
            discoveryLog(bound.socket->errorString());
        bound.socket->close();
        bound.socket->deleteLater();
    }
}

QFuture<bool> MulticastService::isUrlConnect(const QString &url, const QString &fingerprint)
{
    const auto client = m_container.read(httpClientsProvider).state().probeClient;
    return client->postEmpty(url, fingerprint)
        .then(this,
              [](const HttpResponse &response) {
                  return response.json.isObject() &&
                      response.json.toObject().value(QStringLiteral("is-connect")) == QJsonValue(true);
              })
        .onFailed(this, [this, url](const std::exception &e) {
            discoveryLog(QStringLiteral("[RESPONSE/UDP] send is-connect %1 \n error = %2")
                             .arg(url, QString::fromUtf8(e.what())));
            return false;
        });
}

QFuture<QString> MulticastService::target(ApiRoute route, const Device &device, const QueryList &query)
{
    const QString fallback = targetDirect(route, device.ip, device.port, device.https, device.version, query);
    if (!device.hasMultiIPs())
        return readyFuture(fallback);
    routeLog.info(QStringLiteral("target device exist one more ips, choose one that can be connect"));
    // A peer names its addresses itself: only those it was seen on and those
    // in this device's own subnets are probed, never an arbitrary host.
    QStringList candidates;
    for (const auto &ip : *device.allIps) {
        if (ip == device.ip)
            candidates.prepend(ip);
        else if (inLocalSubnet(ip))
            candidates.append(ip);
    }
    // The probe carries no query: the final query may hold tokens meant only
    // for the address that is finally used.
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    auto tryNext = std::make_shared<std::function<void(int)>>();
    *tryNext = [this, route, device, query, candidates, fallback, promise, tryNext](int index) {
        if (index >= candidates.size()) {
            promise->addResult(fallback);
            promise->finish();
            auto self = std::move(*tryNext); // destroyed after this call returns
            *tryNext = nullptr;
            return;
        }
        const QString candidate = candidates[index];
        const QString probe = targetDirect(ApiRoute::isConnect, candidate, device.port, device.https, device.version);
        routeLog.info(QStringLiteral("current test url: ") + probe);
        isUrlConnect(probe, device.fingerprint).then(this, [=](bool ok) {
            if (ok) {
                routeLog.info(QStringLiteral("the url connect successful: ") + probe);
                promise->addResult(targetDirect(route, candidate, device.port, device.https, device.version, query));
                promise->finish();
                *tryNext = nullptr; // this continuation holds its own copies
                return;
            }
            routeLog.info(QStringLiteral("the url connect failed: ") + probe);
            (*tryNext)(index + 1);
        });
    };
    (*tryNext)(0);
    return promise->future();
}

QFuture<bool> MulticastService::isConnect(const Device &device)
{
    return target(ApiRoute::isConnect, device)
        .then(this, [this, device](const QString &url) { return isUrlConnect(url, device.fingerprint); })
        .unwrap()
        .then(this, [this, device](bool ok) {
            if (ok)
                discoveryLog(QStringLiteral("[RESPONSE/TCP] send is-connect to %1 via TCP").arg(describe(device)));
            return ok;
        });
}

QFuture<ConnectDto> MulticastService::connect(const Device &ownDevice, bool https, const QString &ip, int port)
{
    const QString url = targetDirect(ApiRoute::connect, ip, port, https, QStringLiteral("2.0"));
    const auto client = m_container.read(httpClientsProvider).state().messageClient;
    const QJsonObject body = toJson(ConnectDto{ownDevice, ConnectionType::input});
    auto failure = [this, ip, port](const QString &error) {
        discoveryLog(
            QStringLiteral("[RESPONSE/UDP] send connect (%1, port: %2)\n error = %3").arg(ip).arg(port).arg(error));
    };
    return client->postJson(url, body)
        .then(this,
              [this, ip, port](const HttpResponse &response) {
                  discoveryLog(
                      QStringLiteral("[RESPONSE/TCP] send connect to (%1, port: %2) via TCP").arg(ip).arg(port));
                  ConnectDto reply = fromJsonText<ConnectDto>(response.body);
                  // The record describes the peer as it sees itself; the
                  // address it answered on is the one it was reached at,
                  // whatever address the record names.
                  reply.device.ip = ip;
                  reply.device = boundedPeer(std::move(reply.device));
                  return m_container.read(nearbyDevicesProvider).registerDevice(reply.device).then(this, [this, reply] {
                      discoveryLog(QStringLiteral("设备注册成功：") + toDisplayString(toJson(reply)));
                      return reply;
                  });
              })
        .unwrap()
        .onFailed(this, [failure](const std::exception &e) -> ConnectDto {
            failure(QString::fromUtf8(e.what()));
            throw;
        });
}

QFuture<HttpResponse> MulticastService::sendDirectMessage(const Device &device, const DirectMessageEntry &entry)
{
    return postMessage(ApiRoute::directMessage, device, entry);
}

QFuture<HttpResponse> MulticastService::syncClipboard(const Device &device, const DirectMessageEntry &entry)
{
    return postMessage(ApiRoute::syncClipboard, device, entry);
}

QFuture<HttpResponse> MulticastService::postMessage(ApiRoute route, const Device &device,
                                                    const DirectMessageEntry &entry)
{
    const auto client = m_container.read(httpClientsProvider).state().messageClient;
    const QJsonObject body = toJson(entry);
    auto failed = [this, device](const QString &error) {
        discoveryLog(QStringLiteral("[RESPONSE/UDP] send direct message %1\n error = %2").arg(describe(device), error));
    };
    // The peer would refuse a larger body; it is never cut short.
    const qint64 size = QJsonDocument(body).toJson(QJsonDocument::Compact).size();
    if (size > messageBodyLimit) {
        const HttpError tooLarge(HttpError::Kind::reply, ErrorKind::tooLarge,
                                 QStringLiteral("The message of %1 bytes is over the peer's limit of %2 bytes")
                                     .arg(size)
                                     .arg(messageBodyLimit),
                                 0, {}, QString::number(messageBodyLimit / 1024));
        failed(tooLarge.message());
        return QtFuture::makeExceptionalFuture<HttpResponse>(std::make_exception_ptr(tooLarge));
    }
    return target(route, device)
        .then(this,
              [client, body, fingerprint = device.fingerprint](const QString &url) {
                  return client->postJson(url, body, fingerprint);
              })
        .unwrap()
        .onFailed(this, [failed](const std::exception &e) -> HttpResponse {
            failed(QString::fromUtf8(e.what()));
            throw;
        });
}

QFuture<bool> MulticastService::enableClipboardSync(const Device &peer, const Device &ownDevice, bool enable)
{
    const auto client = m_container.read(httpClientsProvider).state().sessionClient;
    const QJsonObject body{{QStringLiteral("alias"), ownDevice.alias},
                           {QStringLiteral("did"), ownDevice.did ? QJsonValue(*ownDevice.did) : QJsonValue()},
                           {QStringLiteral("clipboardEnabled"), enable}};
    auto &settings = m_container.read(deviceSettingProvider);
    QPointer<DeviceSettingNotifier> store(&settings);
    return target(ApiRoute::requestClipboardSetting, peer)
        .then(this,
              [client, body, fingerprint = peer.fingerprint](const QString &url) {
                  return client->postJson(url, body, fingerprint);
              })
        .unwrap()
        .then(this,
              [store, peer](const HttpResponse &response) {
                  const QJsonValue allowed =
                      QJsonDocument::fromJson(response.body).object().value(QStringLiteral("allowed"));
                  if (!allowed.isBool())
                      throw JsonError(QStringLiteral("The answer has no boolean \"allowed\""));
                  if (response.status != 200 || !store)
                      return QtFuture::makeReadyFuture(allowed.toBool());
                  return store->enableDeviceSyncClipboard(peer.did, allowed.toBool()).then([answer = allowed.toBool()] {
                      return answer;
                  });
              })
        .unwrap()
        .onFailed(this,
                  [this, peer](const std::exception &e) {
                      discoveryLog(QStringLiteral("[RESPONSE/UDP] send enableClipboardSync %1\n error = %2")
                                       .arg(describe(peer), QString::fromUtf8(e.what())));
                      return false;
                  })
        .then(this,
              [store, peer, enable](bool answer) {
                  if (enable || !store)
                      return QtFuture::makeReadyFuture(answer);
                  return store->enableDeviceSyncClipboard(peer.did, false).then([answer] { return answer; });
              })
        .unwrap();
}

} // namespace kvr
