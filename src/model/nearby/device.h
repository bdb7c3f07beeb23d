#pragma once

#include "model/record/record.h"
#include "model/nearby/connection_type.h"
#include "model/nearby/device_type.h"
#include "model/nearby/false_by_default.h"

#include <QVariant>

#include <optional>

namespace kvr {

// A peer as this device knows it; also the element of the stored device
// history and the body of several requests. The screens see it as the value
// type `deviceRecord` (app/startup/qml_types.h), read-only, a property per
// field as its JSON form gives them: enumerations by name, an absent
// optional as null.
struct Device {
    Q_GADGET
    Q_PROPERTY(QVariant did READ didValue CONSTANT)
    Q_PROPERTY(QString ip MEMBER ip CONSTANT)
    Q_PROPERTY(QString version MEMBER version CONSTANT)
    Q_PROPERTY(int port READ portNumber CONSTANT)
    Q_PROPERTY(bool https MEMBER https CONSTANT)
    Q_PROPERTY(QString fingerprint MEMBER fingerprint CONSTANT)
    Q_PROPERTY(QString alias MEMBER alias CONSTANT)
    Q_PROPERTY(QVariant deviceModel READ deviceModelValue CONSTANT)
    Q_PROPERTY(QString deviceType READ deviceTypeName CONSTANT)
    Q_PROPERTY(bool download READ downloadValue CONSTANT)
    Q_PROPERTY(QVariant connectType READ connectTypeValue CONSTANT)
    Q_PROPERTY(QVariant state READ stateValue CONSTANT)
    Q_PROPERTY(QVariant allIps READ allIpsValue CONSTANT)
    Q_PROPERTY(QVariant uuid READ uuidValue CONSTANT)
public:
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

    // No device: the default record, which a screen holds while it has none
    // (every device has an address; this device's own record "-").
    bool isEmpty() const { return ip.isEmpty(); }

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

    // The fields as the screens read them.
    QVariant didValue() const;
    QVariant deviceModelValue() const;
    QString deviceTypeName() const;
    int portNumber() const { return int(port); }
    bool downloadValue() const { return download.value; }
    QVariant connectTypeValue() const;
    QVariant stateValue() const;
    QVariant allIpsValue() const;
    QVariant uuidValue() const;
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
