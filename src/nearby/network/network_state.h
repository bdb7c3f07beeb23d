#pragma once

#include "model/record/record.h"

#include <QObject>

namespace kvr {

// The kind of network connection, as the platform names it.
enum class NetworkConnectionType { wifi, ethernet, mobile, bluetooth, other, none };
KVR_ENUM(NetworkConnectionType, wifi, ethernet, mobile, bluetooth, other, none)

// This device's IPv4 addresses, ranked, and its connection type (QML:
// `networkState`, the type by name).
struct NetworkState {
    Q_GADGET
    Q_PROPERTY(QStringList localIps MEMBER localIps CONSTANT)
    Q_PROPERTY(bool initialized MEMBER initialized CONSTANT)
    Q_PROPERTY(QString connectType READ connectTypeName CONSTANT)
public:
    QStringList localIps;
    bool initialized = false;
    NetworkConnectionType connectType = NetworkConnectionType::none;

    bool operator==(const NetworkState &) const = default;

    QString connectTypeName() const { return enumName(connectType); }
};
KVR_RECORD(NetworkState, (localIps, initialized, connectType))

// Ranks addresses so that the most useful comes first: a primary (the Wi-Fi
// address) not ending in ".1" leads; then addresses not ending in ".1"; the
// sort is stable.
QStringList rankIpAddresses(const QStringList &addresses, const std::optional<QString> &primary);

// wifi when the list holds wifi, else ethernet, else mobile, else bluetooth,
// else other.
NetworkConnectionType connectionTypeOf(const QList<NetworkConnectionType> &types);

} // namespace kvr
