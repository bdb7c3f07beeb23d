#include "nearby/network/network_state_notifier.h"

#include "core/logging/logger.h"
#include "nearby/discovery/multicast_service.h"
#include "nearby/http/http_client_set.h"

#include <QFile>
#include <QNetworkInterface>

namespace kvr {

static const Logger log("NetworkInfo");

namespace {

std::chrono::milliseconds g_tickInterval{5000};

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

QStringList NetworkStateNotifier::checkIPChanged() const
{
    const QStringList now = readAddresses();
    const QStringList &old = state().localIps;
    if (now.size() == old.size() &&
        std::all_of(now.begin(), now.end(), [&](const QString &ip) { return old.contains(ip); }))
        return {};
    return now;
}

void NetworkStateNotifier::tick()
{
    const QStringList changed = checkIPChanged();
    if (changed.isEmpty())
        return;
    log.info(QStringLiteral("detected ip changed, new ipList: [%1], old ipList: [%2]")
                 .arg(changed.join(QStringLiteral(", ")), state().localIps.join(QStringLiteral(", "))));
    // The platform reports the connection type only on phones; a desktop is
    // taken to be on Wi-Fi or Ethernet, which ranks as Wi-Fi.
    NetworkState next{readAddresses(), true,
                      connectionTypeOf({NetworkConnectionType::ethernet, NetworkConnectionType::wifi})};
    setState(next);
    log.info(QStringLiteral("network changed: null, %1").arg(toString(next)));
    notifyDeviceNetworkChanged(changed);
}

QFuture<bool> NetworkStateNotifier::notifyDeviceNetworkChanged(const QStringList &changed)
{
    if (changed.isEmpty())
        return QtFuture::makeReadyFuture(false);
    // Connections kept from an address that went would swallow the next
    // request, whoever announced the new ones.
    container().read(httpClientsProvider).state().closeIdleConnections();
    // The first reading after the start finds the addresses the start's
    // announcement went out from: peers heard it there already.
    auto &multicast = *container().read(multicastProvider);
    if (multicast.announcedFrom(changed)) {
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
