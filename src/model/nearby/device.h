#pragma once

#include "model/record/record.h"
#include "model/nearby/connection_type.h"
#include "model/nearby/device_type.h"
#include "model/nearby/false_by_default.h"

#include <optional>

namespace kvr {

// A peer as this device knows it; also the element of the stored device
// history and the body of several requests.
struct Device {
    std::optional<QString> did;
    QString ip;      // "-" in the own record when there is no address
    QString version; // "1.0" marks a legacy peer (v1 paths)
    qint64 port = 0;
    bool https = false;
    QString fingerprint; // may be empty
    QString alias;
    std::optional<QString> deviceModel;
    DeviceType deviceType = DeviceType::desktop;
    FalseByDefault download;
    std::optional<ConnectionType> connectType;
    std::optional<int> state; // 2 online, -2 offline (device lists only)
    std::optional<QStringList> allIps;
    std::optional<QString> uuid;

    bool operator==(const Device &) const = default;

    // allIps holds more than one address.
    bool hasMultiIPs() const;
    // allIps joined with ","; the ip when allIps is absent or empty.
    QString showAllIPs() const;
    // Same fingerprint, or this record's did is present and equals the other's.
    bool isSameDevice(const Device &other) const;
    // The address is the ip or one of allIps; an IPv4 address and its
    // IPv4-mapped IPv6 form ("::ffff:10.0.0.5") are the same address.
    bool hasAddress(const QString &address) const;

    // The inverse of showAllIPs: absent gives an empty list, a text with ","
    // is split at every ",", any other text gives a one-element list.
    static QStringList toIPList(const std::optional<QString> &text);
};
KVR_RECORD(Device,
           (did, ip, version, port, https, fingerprint, alias, deviceModel, deviceType, download, connectType, state,
            allIps, uuid))

inline constexpr int kDeviceOnline = 2;
inline constexpr int kDeviceOffline = -2;

// The short label of a peer: the part of an address after the last ".".
QString visualId(const QString &ip);

// A model text for log lines: the text, or "null" when absent.
QString modelText(const std::optional<QString> &deviceModel);

} // namespace kvr
