#include "nearby/discovery/device_claims.h"

#include "core/identity/security_notifier.h"
#include "core/logging/logger.h"
#include "nearby/api_route.h"
#include "nearby/http/http_client_set.h"
#include "nearby/model/info_dto.h"

#include <QCoreApplication>

namespace kvr {

static const Logger log("NearbyDevices");

namespace {

using Clock = std::chrono::steady_clock;

// Failed claims remembered at most (a flood of claims from new addresses).
constexpr qsizetype kMaxRemembered = 4096;

DeviceClaims::Judgement accept(Device record) { return {DeviceClaims::Verdict::accept, std::move(record), {}}; }
DeviceClaims::Judgement refuse(const QString &reason) { return {DeviceClaims::Verdict::refuse, {}, reason}; }

// The claim's addresses that it may bring along: its own source and those
// the known device already had. An unproven record never adds others.
std::optional<QStringList> knownAddressesOnly(const Device &known, const Device &claim)
{
    if (!claim.allIps)
        return std::nullopt;
    QStringList kept;
    for (const QString &ip : *claim.allIps) {
        if (ip == claim.ip || known.hasAddress(ip))
            kept << ip;
    }
    return kept;
}

// The info answer names the known device.
bool answersAs(const Device &known, const HttpResponse &response)
{
    try {
        const InfoDto info = fromJsonText<InfoDto>(response.body);
        return info.fingerprint.value_or(QString()) == known.fingerprint && info.did == known.did;
    } catch (const JsonError &) {
        return false;
    }
}

} // namespace

DeviceClaims::Judgement DeviceClaims::judge(const Device &known, const Device &claim,
                                            const QString &presentedFingerprint)
{
    const bool certified = !known.fingerprint.isEmpty() && presentedFingerprint == known.fingerprint;
    if (known.did && !claim.did)
        return refuse(QStringLiteral("A record without a device id cannot replace a known device"));
    if (known.did && *claim.did != *known.did && !certified)
        return refuse(QStringLiteral("The known device has another device id"));
    if (certified)
        return accept(claim);
    Device record = claim;
    record.allIps = knownAddressesOnly(known, claim);
    if (known.hasAddress(claim.ip))
        return accept(record);
    return {Verdict::verify, record, {}};
}

QFuture<bool> DeviceClaims::verify(Container &container, const Device &known, const Device &claim)
{
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(known.did.value_or(known.fingerprint), claim.ip)
                            .arg(claim.port)
                            .arg(claim.https)
                            .arg(claim.fingerprint);
    Calls &calls = *m_calls;
    const auto now = Clock::now();
    calls.failed.removeIf([now](const auto &it) { return now - it.value() >= retryAfter; });
    if (calls.failed.contains(key) || calls.running.contains(key) || calls.running.size() >= kMaxRunning)
        return QtFuture::makeReadyFuture(false);
    calls.running.insert(key);

    const auto client = container.read(httpClientsProvider).state().messageClient;
    const QString ownFingerprint = container.read(securityProvider).state().certificateHash;
    const auto infoUrl = [&ownFingerprint](const QString &ip, qint64 port, bool https) {
        return targetRaw(ApiRoute::info, ip, port, https) + QLatin1Char('?') +
            encodeQuery({{QStringLiteral("fingerprint"), ownFingerprint}});
    };
    QFuture<bool> proven;
    if (claim.https && !known.fingerprint.isEmpty()) {
        // The device's own server, at the claimed address, with the known certificate.
        proven = client->get(infoUrl(claim.ip, claim.port, true), known.fingerprint)
                     .then(qApp, [known](const HttpResponse &response) { return answersAs(known, response); })
                     .onFailed(qApp, [] { return false; });
    } else {
        // A device serving plain HTTP proves nothing by answering: it may
        // move only once its known address no longer answers as it.
        proven = client->get(infoUrl(known.ip, known.port, known.https), known.https ? known.fingerprint : QString())
                     .then(qApp, [known](const HttpResponse &response) { return !answersAs(known, response); })
                     .onFailed(qApp, [] { return true; });
    }
    return proven.then(qApp, [calls = m_calls, key, ip = claim.ip, alias = known.alias](bool ok) {
        calls->running.remove(key);
        if (!ok) {
            if (calls->failed.size() >= kMaxRemembered)
                calls->failed.erase(calls->failed.begin());
            calls->failed.insert(key, Clock::now());
            log.warning(QStringLiteral("A record from %1 names the known device %2 but is not proven to be it: refused")
                            .arg(ip, alias));
        }
        return ok;
    });
}

} // namespace kvr
