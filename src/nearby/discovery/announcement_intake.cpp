/*
 * Filters raw datagrams in take, with the cheap tests first: copy and source rate before parsing,
 * then own fingerprint, foreign port and the limit on new devices. A datagram that passes them all
 * yields a device and refreshes its entry in m_seenDevices. The tables and budgets persist between
 * calls, so the caller's clock must be the same one throughout.
 */
#include "nearby/discovery/announcement_intake.h"

#include "nearby/model/multicast_dto.h"

namespace kvr {

namespace {

// Beyond this many entries a table starts again empty: a spoofing sender
// can make up any number of datagrams and devices.
constexpr qsizetype kMaxEntries = 4096;
constexpr qint64 kPruneEveryMs = 1000;

} // namespace

void AnnouncementIntake::setOwn(const QString &fingerprint, qint64 port, bool https)
{
    m_ownFingerprint = fingerprint;
    m_port = port;
    m_https = https;
}

void AnnouncementIntake::prune(qint64 nowMs)
{
    m_prunedAt = nowMs;
    m_recentDatagrams.removeIf([nowMs](const auto &it) { return nowMs - it.value() > kPruneEveryMs; });
    m_seenDevices.removeIf([nowMs](const auto &it) { return nowMs - it.value() > kForgetNewMs; });
    for (auto *table : {&m_recentDatagrams, &m_seenDevices}) {
        if (table->size() > kMaxEntries)
            table->clear();
    }
    m_sources.prune(nowMs);
    m_newBySource.prune(nowMs);
}

AnnouncementIntake::Result AnnouncementIntake::take(const QByteArray &data, const QString &sender, qint64 nowMs,
                                                    std::optional<qint64> port)
{
    // The size test bounds the datagram table between timed prunes, since a flood can fill it
    // within a second.
    if (nowMs - m_prunedAt >= kPruneEveryMs || m_recentDatagrams.size() > kMaxEntries)
        prune(nowMs);
    Result result;
    const QString copyKey = sender + QLatin1Char('|') + QString::number(qHash(data));
    if (const auto it = m_recentDatagrams.constFind(copyKey);
        it != m_recentDatagrams.constEnd() && nowMs - *it < kCopyWindowMs) {
        result.outcome = Outcome::copy;
        return result;
    }
    // Recorded before the rate and parse tests, so copies of a refused datagram spend nothing
    // more. A copy does not renew the time: arrivals at 0, 40 and 60 ms count as new, copy, new.
    m_recentDatagrams.insert(copyKey, nowMs);
    if (!m_sources.spend(sender, nowMs)) {
        result.outcome = Outcome::sourceRate;
        return result;
    }

    MulticastDto dto;
    try {
        dto = fromJsonText<MulticastDto>(data);
        if (dto.fingerprint == m_ownFingerprint) {
            result.outcome = Outcome::own;
            return result;
        }
        if (port && *port != m_port && !m_knownElsewhere.contains(dto.fingerprint)) {
            result.outcome = Outcome::strangerElsewhere;
            return result;
        }
        result.device = dto.toDevice(sender, port.value_or(m_port), m_https, dto.allIps);
    } catch (const std::exception &e) {
        result.outcome = Outcome::malformed;
        result.error = QString::fromUtf8(e.what());
        return result;
    }

    const Device &device = *result.device;
    // A device that names a fingerprint or did keeps its entry when its address changes; one that
    // names neither is new at each address.
    const QString deviceKey = !device.fingerprint.isEmpty() ? device.fingerprint
        : device.did                                        ? *device.did
                                                            : QStringLiteral("ip:") + sender;
    if (!m_seenDevices.contains(deviceKey)) {
        if (!m_newDevices)
            m_newDevices = m_newLimit.full(nowMs);
        // The source's own limit is spent first, so a source past its burst of 4 takes nothing
        // from the budget all sources share.
        if (!m_newBySource.spend(sender, nowMs) || !m_newLimit.spend(*m_newDevices, nowMs)) {
            result.outcome = Outcome::newDeviceRate;
            result.device.reset();
            return result;
        }
    }
    m_seenDevices.insert(deviceKey, nowMs);
    result.announce = dto.announcement.value_or(false) || dto.announce.value_or(false);
    return result;
}

} // namespace kvr
