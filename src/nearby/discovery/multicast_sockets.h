#pragma once

#include <QList>
#include <QNetworkInterface>
#include <QString>
#include <QStringList>

#include <optional>

class QUdpSocket;

namespace kvr {

// The network interfaces that carry an IPv4 address (loopback and link-local
// excluded), and their usable addresses.
QList<QNetworkInterface> multicastInterfaces();
QStringList addressesOf(const QNetworkInterface &iface);
// Whether the address lies in the subnet of one of this device's own
// addresses (loopback and link-local excluded).
bool inLocalSubnet(const QString &address);

struct BoundSocket {
    QNetworkInterface iface;
    QUdpSocket *socket; // owned by the caller
};

// Where the sockets are bound: the IPv4 wildcard address, or the group's
// address (only datagrams sent to the group arrive).
enum class MulticastBind { anyAddress, groupOnly };

// One UDP socket per interface, bound to the IPv4 wildcard address (or the
// group's) and the port (any free port when none is given) with address
// reuse, a multicast time-to-live of 1, the interface as multicast interface
// and the group joined on it. An interface that fails is logged on the
// "Multicast" logger and left out. The sockets live on the calling thread.
QList<BoundSocket> bindMulticastSockets(const QString &group, std::optional<quint16> port,
                                        MulticastBind bindTo = MulticastBind::anyAddress);

} // namespace kvr
