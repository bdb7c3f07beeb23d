/*
 * Lists the network interfaces fit for IPv4 multicast and opens one UDP socket on each. The
 * interface list is built anew on every call, so a change of network shows only when a caller asks
 * again. The subnet check and the socket setup both start from that list and share one address
 * filter.
 */
#include "nearby/discovery/multicast_sockets.h"

#include "core/logging/logger.h"

#include <QUdpSocket>

namespace kvr {

static const Logger log("Multicast");

namespace {

bool usableAddress(const QHostAddress &a)
{
    return a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback() &&
        !a.isInSubnet(QHostAddress(QStringLiteral("169.254.0.0")), 16);
}

QString listText(const QStringList &list)
{
    return QLatin1Char('[') + list.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

QStringList addressesOf(const QNetworkInterface &iface)
{
    QStringList list;
    for (const auto &entry : iface.addressEntries()) {
        if (usableAddress(entry.ip()))
            list << entry.ip().toString();
    }
    return list;
}

QList<QNetworkInterface> multicastInterfaces()
{
    QList<QNetworkInterface> result;
    for (const auto &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        // An interface that is up but has only IPv6 or link-local addresses is left out here.
        if (!addressesOf(iface).isEmpty())
            result << iface;
    }
    return result;
}

bool inLocalSubnet(const QString &address)
{
    const QHostAddress host(address);
    // Text that is no IP address has no IPv4 protocol either, so it answers false, as IPv6 does.
    if (host.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    for (const auto &iface : multicastInterfaces()) {
        for (const auto &entry : iface.addressEntries()) {
            if (usableAddress(entry.ip()) && host.isInSubnet(entry.ip(), entry.prefixLength()))
                return true;
        }
    }
    return false;
}

QList<BoundSocket> bindMulticastSockets(const QString &group, std::optional<quint16> port, MulticastBind bindTo)
{
    QList<BoundSocket> sockets;
    const QHostAddress groupAddress(group);
    const QHostAddress local = bindTo == MulticastBind::groupOnly ? groupAddress : QHostAddress(QHostAddress::AnyIPv4);
    for (const auto &iface : multicastInterfaces()) {
        auto *socket = new QUdpSocket();
        QString error;
        // Sharing lets the sockets of several interfaces hold the same port; port 0 has the system
        // pick a free one for each socket.
        if (!socket->bind(local, port.value_or(0), QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
            error = socket->errorString();
        } else {
            // These settings and the join need a bound socket, so they follow the bind.
            socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
            socket->setMulticastInterface(iface);
            if (!socket->joinMulticastGroup(groupAddress, iface))
                error = socket->errorString();
        }
        if (!error.isEmpty()) {
            log.warning(
                QStringLiteral("Could not bind UDP multicast port (ip: %1, group: %2, port: %3)")
                    .arg(listText(addressesOf(iface)), group, port ? QString::number(*port) : QStringLiteral("null")),
                error);
            // Not yet in the list, so nobody else would free it.
            delete socket;
            continue;
        }
        sockets.append({iface, socket});
    }
    return sockets;
}

} // namespace kvr
