/*
 * Compares devices and turns their addresses into text, lists and short labels.
 */
#include "nearby/model/device.h"

namespace kvr {

bool Device::hasMultiIPs() const { return allIps && allIps->size() > 1; }

QString Device::showAllIPs() const
{
    if (!allIps || allIps->isEmpty())
        return ip;
    return allIps->join(QLatin1Char(','));
}

bool Device::isSameDevice(const Device &other) const
{
    // An absent did never matches, so two devices without one need equal fingerprints.
    return fingerprint == other.fingerprint || (did && other.did && *did == *other.did);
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
