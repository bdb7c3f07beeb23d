#include "nearby/network/network_state_notifier.h"

#include "core/logging/logger.h"
#include "nearby/discovery/multicast_service.h"
#include "nearby/http/http_client_set.h"

#include <QFile>
#include <QNetworkInterface>

#include <utility>

namespace kvr {

static const Logger log("NetworkInfo");

namespace {

std::chrono::milliseconds g_tickInterval{5000};
std::function<QStringList()> g_addressReader;

bool isUsable(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback() &&
        !address.isInSubnet(QHostAddress(QStringLiteral("169.254.0.0")), 16);
}

bool isWireless(const QNetworkInterface &iface)
{
    return iface.type() == QNetworkInterface::Wifi ||
        QFile::exists(QStringLiteral("/sys/class/net/%1/wireless").arg(iface.name()));
}

} // namespace

void NetworkStateNotifier::setTickInterval(std::chrono::milliseconds interval) { g_tickInterval = interval; }

void NetworkStateNotifier::setAddressReader(std::function<QStringList()> reader)
{
    g_addressReader = std::move(reader);
}

NetworkState NetworkStateNotifier::build()
{
    QTimer::singleShot(0, this, [this] { fetchLocalIp(); });
    return NetworkState{};
}

void NetworkStateNotifier::fetchLocalIp()
{
    m_timer.stop();
    m_timer.disconnect(this);
    m_timer.setInterval(g_tickInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_timer.start();
}

QStringList NetworkStateNotifier::readAddresses()
{
    if (g_addressReader)
        return g_addressReader();
    std::optional<QString> wifi;
    QStringList addresses;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const auto &iface : interfaces) {
        if (!(iface.flags() & QNetworkInterface::IsUp) || (iface.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const auto &entry : iface.addressEntries()) {
            if (!isUsable(entry.ip()))
                continue;
            const QString ip = entry.ip().toString();
            addresses << ip;
            if (!wifi && isWireless(iface))
                wifi = ip;
        }
    }
    const QStringList ranked = rankIpAddresses(addresses, wifi);
    log.info(QStringLiteral("Network state: [%1]").arg(ranked.join(QStringLiteral(", "))));
    return ranked;
}

QStringList NetworkStateNotifier::checkIPChanged() const { return readChange().value_or(QStringList()); }

std::optional<QStringList> NetworkStateNotifier::readChange() const
{
    const QStringList now = readAddresses();
    const QStringList &old = state().localIps;
    if (state().initialized && now.size() == old.size() &&
        std::all_of(now.begin(), now.end(), [&](const QString &ip) { return old.contains(ip); }))
        return std::nullopt;
    // Before the first reading the state names none: a first reading that
    // finds none is no change either.
    if (!state().initialized && now.isEmpty())
        return std::nullopt;
    return now;
}

QStringList NetworkStateNotifier::currentAddresses() const
{
    return state().initialized ? state().localIps : readAddresses();
}

void NetworkStateNotifier::tick()
{
    // A list that went empty is a change too (the link went down): kept
    // connections from the addresses gone must go, and when the addresses
    // come back, peers that took this device for gone meanwhile must hear
    // of it, though the addresses are the same as before.
    const std::optional<QStringList> changed = readChange();
    if (!changed)
        return;
    log.info(QStringLiteral("detected ip changed, new ipList: [%1], old ipList: [%2]")
                 .arg(changed->join(QStringLiteral(", ")), state().localIps.join(QStringLiteral(", "))));
    // The platform reports the connection type only on phones; a desktop is
    // taken to be on Wi-Fi or Ethernet, which ranks as Wi-Fi.
    NetworkState next{*changed, true,
                      changed->isEmpty()
                          ? NetworkConnectionType::none
                          : connectionTypeOf({NetworkConnectionType::ethernet, NetworkConnectionType::wifi})};
    setState(next);
    log.info(QStringLiteral("network changed: null, %1").arg(toString(next)));
    const bool first = std::exchange(m_firstReading, false);
    if (changed->isEmpty()) {
        container().read(httpClientsProvider).state().closeIdleConnections();
        return;
    }
    announceChange(*changed, first);
}

QFuture<bool> NetworkStateNotifier::notifyDeviceNetworkChanged(const QStringList &changed)
{
    return announceChange(changed, false);
}

QFuture<bool> NetworkStateNotifier::announceChange(const QStringList &changed, bool firstReading)
{
    if (changed.isEmpty())
        return QtFuture::makeReadyFuture(false);
    // Connections kept from an address that went would swallow the next
    // request, whoever announced the new ones.
    container().read(httpClientsProvider).state().closeIdleConnections();
    // The first reading after the start finds the addresses the start's
    // announcement named (when it could): peers heard them already. Any
    // later change is told, the same addresses back after a link went down
    // too.
    auto &multicast = *container().read(multicastProvider);
    if (firstReading && multicast.announcedFrom(changed)) {
        log.info(
            QStringLiteral("These addresses were announced already: [%1]").arg(changed.join(QStringLiteral(", "))));
        return QtFuture::makeReadyFuture(false);
    }
    return multicast.sendAnnouncement().then(this, [] { return true; });
}

qint64 NetworkStateNotifier::getMaxAutoDownloadSize(bool enableAutoDownload) const
{
    if (!enableAutoDownload)
        return 0;
    const auto type = state().connectType;
    if (type == NetworkConnectionType::wifi || type == NetworkConnectionType::ethernet)
        return 209715200;
    return 1048576;
}

} // namespace kvr
