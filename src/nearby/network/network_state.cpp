/*
 * Orders the local addresses by a small score and reduces a list of connection types to one; both
 * functions work from their arguments alone and keep no state.
 */
#include "nearby/network/network_state.h"

#include <algorithm>

namespace kvr {

QStringList rankIpAddresses(const QStringList &addresses, const std::optional<QString> &primary)
{
    auto score = [](const QString &ip, const std::optional<QString> &preferred) {
        if (preferred && ip == *preferred)
            return 10;
        return ip.endsWith(QLatin1String(".1")) ? 0 : 1;
    };
    auto sorted = [&](QStringList list, const std::optional<QString> &preferred) {
        std::stable_sort(list.begin(), list.end(),
                         [&](const QString &a, const QString &b) { return score(a, preferred) > score(b, preferred); });
        return list;
    };
    if (!primary)
        return sorted(addresses, std::nullopt);
    if (addresses.isEmpty())
        return {*primary};
    // The primary joins the list even when addresses lacks it, and duplicates are dropped; without
    // a primary they stay.
    QStringList unique{*primary};
    for (const auto &ip : addresses) {
        if (!unique.contains(ip))
            unique << ip;
    }
    const bool gatewayLike = primary->endsWith(QLatin1String(".1"));
    return sorted(unique, gatewayLike ? std::nullopt : primary);
}

NetworkConnectionType connectionTypeOf(const QList<NetworkConnectionType> &types)
{
    for (auto t : {NetworkConnectionType::wifi, NetworkConnectionType::ethernet, NetworkConnectionType::mobile,
                   NetworkConnectionType::bluetooth}) {
        if (types.contains(t))
            return t;
    }
    return NetworkConnectionType::other;
}

} // namespace kvr
