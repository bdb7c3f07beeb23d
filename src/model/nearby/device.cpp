/*
 * Supplies the values QML reads from a peer record, and the tests and text helpers for its
 * identity and addresses.
 */
#include "model/nearby/device.h"

#include "model/record/or_null.h"

#include <QHostAddress>

#include <algorithm>

namespace kvr {

QVariant Device::didValue() const { return orNull(did); }
QVariant Device::deviceModelValue() const { return orNull(deviceModel); }
QString Device::deviceTypeName() const { return enumName(deviceType); }
QVariant Device::connectTypeValue() const
{
    // A nullptr variant reaches QML as null; an empty QVariant would arrive as undefined.
    return connectType ? QVariant(enumName(*connectType)) : QVariant::fromValue(nullptr);
}
QVariant Device::stateValue() const { return orNull(state); }
QVariant Device::allIpsValue() const { return orNull(allIps); }
QVariant Device::uuidValue() const { return orNull(uuid); }

bool Device::hasMultiIPs() const { return allIps && allIps->size() > 1; }

QString Device::showAllIPs() const
{
    if (!allIps || allIps->isEmpty())
        return ip;
    return allIps->join(QLatin1Char(','));
}

bool Device::isSameDevice(const Device &other) const
{
    // Both dids must be present, so two records that lack one are not matched by it.
    return fingerprint == other.fingerprint || (did && other.did && *did == *other.did);
}

bool Device::hasAddress(const QString &address) const
{
    const QHostAddress wanted(address);
    auto same = [&](const QString &known) {
        // Equal text matches first, so "-", which is no address, still matches itself. The null
        // check keeps two unparsable texts from counting as the same address.
        return known == address ||
            (!wanted.isNull() && wanted.isEqual(QHostAddress(known), QHostAddress::ConvertV4MappedToIPv4));
    };
    return same(ip) || (allIps && std::any_of(allIps->cbegin(), allIps->cend(), same));
}

QStringList Device::toIPList(const std::optional<QString> &text)
{
    if (!text)
        return {};
    if (text->contains(QLatin1Char(',')))
        return text->split(QLatin1Char(','));
    return {*text};
}

QString visualId(const QString &ip) { return ip.mid(ip.lastIndexOf(QLatin1Char('.')) + 1); }

QString modelText(const std::optional<QString> &deviceModel)
{
    return deviceModel ? *deviceModel : QStringLiteral("null");
}

} // namespace kvr
