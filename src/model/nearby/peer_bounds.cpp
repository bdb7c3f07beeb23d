/*
 * Applies the size bounds to a peer's device record. boundedPeer works on its own copy and returns
 * it: over-long identity texts throw, while display texts are shortened and the address list is
 * filtered.
 */
#include "model/nearby/peer_bounds.h"

namespace kvr {

namespace {

QString cut(const QString &text, qsizetype max)
{
    if (text.size() <= max)
        return text;
    QString head = text.left(max);
    // The cut may split a surrogate pair; the lone high half is dropped, leaving 127 units for a
    // bound of 128. back() needs a non-empty head, so max must be at least 1.
    if (head.back().isHighSurrogate())
        head.chop(1);
    return head;
}

void requireAtMost(const QString &text, qsizetype max, const char *field)
{
    if (text.size() > max)
        throw JsonError(
            QStringLiteral("peer record field \"%1\" longer than %2 characters").arg(QLatin1String(field)).arg(max));
}

} // namespace

Device boundedPeer(Device device)
{
    if (device.did)
        requireAtMost(*device.did, kMaxPeerIdLength, "did");
    requireAtMost(device.fingerprint, kMaxPeerIdLength, "fingerprint");
    if (device.uuid)
        requireAtMost(*device.uuid, kMaxPeerIdLength, "uuid");
    requireAtMost(device.version, kMaxPeerVersionLength, "version");
    requireAtMost(device.ip, kMaxPeerAddressLength, "ip");
    device.alias = cut(device.alias, kMaxPeerNameLength);
    if (device.deviceModel)
        device.deviceModel = cut(*device.deviceModel, kMaxPeerNameLength);
    if (device.allIps) {
        QStringList kept;
        for (const QString &ip : std::as_const(*device.allIps)) {
            // Counts kept entries, not those read: an over-long address uses up no place.
            if (kept.size() == kMaxPeerAddresses)
                break;
            if (ip.size() <= kMaxPeerAddressLength)
                kept << ip;
        }
        device.allIps = kept;
    }
    return device;
}

} // namespace kvr
