#include "nearby/discovery/device_claims.h"

#include "core/identity/security_notifier.h"
#include "core/logging/logger.h"
#include "core/util/monotonic_clock.h"
#include "core/util/rate_limit.h"
#include "nearby/api_route.h"
#include "nearby/discovery/info_call.h"
#include "nearby/http/http_client_set.h"

#include <QCoreApplication>
#include <QHash>
#include <QPromise>
#include <QSet>
#include <QTimer>

#include <cmath>

namespace kvr {

static const Logger log("NearbyDevices");

namespace {

// Failed claims and answers remembered at most (a flood of claims from new addresses).
constexpr qsizetype kMaxRemembered = 4096;
// How long the answer of a device's known address stands for later claims.
constexpr qint64 kAnswerFreshMs = 10000;
constexpr qint64 kPruneEveryMs = 1000;

DeviceClaims::Judgement accept(Device record, bool proven)
{
    return {DeviceClaims::Verdict::accept, std::move(record), proven, {}};
}
DeviceClaims::Judgement refuse(const QString &reason) { return {DeviceClaims::Verdict::refuse, {}, false, reason}; }
DeviceClaims::Judgement verifyThen(Device record, bool proven, bool askClaim, bool askKnown)
{
    return {DeviceClaims::Verdict::verify, std::move(record), proven, {}, askClaim, askKnown};
}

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

// The call-back to an endpoint (info_call.h).
HttpRequest infoRequest(const QString &ip, qint64 port, bool https, const Device &known, const QString &ownFingerprint)
{
    return infoCall(targetRaw(ApiRoute::info, ip, port, https), https, known, ownFingerprint);
}

QString endpointOf(const QString &ip, qint64 port, bool https)
{
    return QStringLiteral("%1|%2|%3").arg(ip).arg(port).arg(https);
}

// What an endpoint answered stands for the device it was asked about.
QString answerKeyOf(const QString &ip, qint64 port, bool https, const Device &known)
{
    return endpointOf(ip, port, https) + QLatin1Char('|') + known.did.value_or(known.fingerprint);
}

} // namespace

// One call-back: the `info` request to an endpoint and what its answer must be.
struct Step {
    QString address;
    QString endpoint;
    HttpRequest request;
    bool mustAnswer = true; // passes when the endpoint answers as the device, else when it does not
};

// A claim being checked, by one or more call-backs in turn.
struct Check {
    QString key;
    QString claimant;
    bool datagram = false;
    QString ownSwitch; // a known device's own switch: its turn's key (else empty)
    Device known;
    QList<Step> steps;
    std::shared_ptr<LanHttpClient> client;
    QList<std::shared_ptr<QPromise<bool>>> waiters;
};

struct DeviceClaims::Calls {
    QHash<QString, std::shared_ptr<Check>> byKey; // running or waiting
    QList<std::shared_ptr<Check>> waiting;
    int running = 0;
    int runningDatagrams = 0;
    QSet<QString> busyAddresses;
    QHash<QString, qint64> failed; // claim key -> when
    struct Answer {
        qint64 at = 0;
        bool answered = false;
    };
    QHash<QString, Answer> knownAnswers; // a known endpoint -> whether it answered as its device
    // The call-backs to where a moved device was last proven, by endpoint.
    struct Return {
        bool running = false;
        bool scheduled = false;
        qint64 startedAt = 0;
        QList<std::shared_ptr<QPromise<bool>>> next; // answered by the next call-back
    };
    QHash<QString, Return> returns;
    // The call-backs that check a known device's own switch at an address
    // where it is known, by device and channel.
    struct OwnSwitch {
        QList<std::shared_ptr<Check>> waiting; // in order, each another claim
        bool running = false;
        bool scheduled = false;
        RateLimit::Budget budget{double(kOwnSwitchBurst), 0};
    };
    QHash<QString, OwnSwitch> ownSwitches;
    int ownSwitchesRunning = 0;
    QList<QString> ownSwitchTurns; // devices whose call-back may start once there is room
    RateLimit ownSwitchLimit{kOwnSwitchBurst, kOwnSwitchRefillMs};
    KeyedRateLimit perAddress{kAddressBurst, kAddressRefillMs};            // addresses called that others named
    KeyedRateLimit perAddressByDatagrams{kAddressBurst, kAddressRefillMs}; // the same, for datagrams' claims
    KeyedRateLimit perClaimant{kAddressBurst, kAddressRefillMs};           // claimants over connections
    RateLimit datagramLimit{kDatagramBurst, kDatagramRefillMs};
    std::optional<RateLimit::Budget> datagramBudget;
    qint64 prunedAt = 0;

    void prune(qint64 now)
    {
        prunedAt = now;
        const qint64 retry = retryAfter.count();
        failed.removeIf([now, retry](const auto &it) { return now - it.value() >= retry; });
        knownAnswers.removeIf([now](const auto &it) { return now - it.value().at >= kAnswerFreshMs; });
        if (failed.size() > kMaxRemembered)
            failed.clear();
        if (knownAnswers.size() > kMaxRemembered)
            knownAnswers.clear();
        returns.removeIf([now](const auto &it) {
            const Return &r = it.value();
            return !r.running && !r.scheduled && now - r.startedAt >= kReturnSpacingMs;
        });
        ownSwitches.removeIf([this, now](const auto &it) {
            const OwnSwitch &s = it.value();
            return !s.running && !s.scheduled && s.waiting.isEmpty() && ownSwitchLimit.isFull(s.budget, now);
        });
        perAddress.prune(now);
        perAddressByDatagrams.prune(now);
        perClaimant.prune(now);
    }

    qsizetype waitingFrom(const QString &address, bool datagram) const
    {
        return std::count_if(waiting.cbegin(), waiting.cend(), [&address, datagram](const auto &check) {
            return check->claimant == address && check->datagram == datagram;
        });
    }

    bool canStart(const Check &check) const
    {
        if (check.datagram && runningDatagrams >= kMaxRunningForDatagrams)
            return false;
        return std::none_of(check.steps.cbegin(), check.steps.cend(),
                            [this](const Step &step) { return busyAddresses.contains(step.address); });
    }
};

namespace {

using Calls = DeviceClaims::Calls;

void pump(const std::shared_ptr<Calls> &calls);
void finishOwnSwitch(const std::shared_ptr<Calls> &calls, const std::shared_ptr<Check> &check, bool ok);

void finish(const std::shared_ptr<Calls> &calls, const std::shared_ptr<Check> &check, bool ok)
{
    if (!check->ownSwitch.isEmpty()) {
        finishOwnSwitch(calls, check, ok);
        return;
    }
    --calls->running;
    if (check->datagram)
        --calls->runningDatagrams;
    for (const Step &step : std::as_const(check->steps))
        calls->busyAddresses.remove(step.address);
    calls->byKey.remove(check->key);
    if (!ok) {
        if (calls->failed.size() >= kMaxRemembered)
            calls->failed.erase(calls->failed.begin());
        calls->failed.insert(check->key, monotonicMs());
        log.warning(QStringLiteral("A record from %1 names the known device %2 but is not proven to be it: refused")
                        .arg(check->claimant, check->known.alias));
    }
    for (const auto &waiter : std::as_const(check->waiters)) {
        waiter->addResult(ok);
        waiter->finish();
    }
    pump(calls);
}

// Runs the check's call-backs one after another; the first that fails ends it.
void runStep(const std::shared_ptr<Calls> &calls, const std::shared_ptr<Check> &check, qsizetype index)
{
    if (index >= check->steps.size()) {
        finish(calls, check, true);
        return;
    }
    const Step &step = check->steps[index];
    if (!step.mustAnswer) {
        // A known endpoint heard from lately need not be asked again.
        const auto it = calls->knownAnswers.constFind(step.endpoint);
        if (it != calls->knownAnswers.constEnd() && monotonicMs() - it->at < kAnswerFreshMs) {
            if (it->answered)
                finish(calls, check, false);
            else
                runStep(calls, check, index + 1);
            return;
        }
    }
    check->client->send(step.request)
        .then(qApp, [known = check->known](const HttpResponse &response) { return answersAs(known, response); })
        .onFailed(qApp, [] { return false; })
        .then(qApp, [calls, check, index](bool answered) {
            const Step &done = check->steps[index];
            if (!done.mustAnswer) {
                if (calls->knownAnswers.size() >= kMaxRemembered)
                    calls->knownAnswers.clear();
                calls->knownAnswers.insert(done.endpoint, {monotonicMs(), answered});
            }
            if (answered != done.mustAnswer) {
                finish(calls, check, false);
                return;
            }
            runStep(calls, check, index + 1);
        });
}

void pump(const std::shared_ptr<Calls> &calls)
{
    for (qsizetype i = 0; i < calls->waiting.size() && calls->running < DeviceClaims::kMaxRunning;) {
        const std::shared_ptr<Check> check = calls->waiting[i];
        if (!calls->canStart(*check)) {
            ++i;
            continue;
        }
        calls->waiting.removeAt(i);
        ++calls->running;
        if (check->datagram)
            ++calls->runningDatagrams;
        for (const Step &step : std::as_const(check->steps))
            calls->busyAddresses.insert(step.address);
        runStep(calls, check, 0);
    }
}

// Starts the next call-back of a device's own switches, once its allowance
// and the room for them let it.
void nextOwnSwitch(const std::shared_ptr<Calls> &calls, const QString &key)
{
    const auto it = calls->ownSwitches.find(key);
    if (it == calls->ownSwitches.end())
        return;
    Calls::OwnSwitch &s = *it;
    if (s.running || s.scheduled || s.waiting.isEmpty())
        return;
    if (calls->ownSwitchesRunning >= DeviceClaims::kMaxRunning) {
        if (!calls->ownSwitchTurns.contains(key))
            calls->ownSwitchTurns << key;
        return;
    }
    const qint64 now = monotonicMs();
    if (!calls->ownSwitchLimit.spend(s.budget, now)) {
        s.scheduled = true;
        const auto wait =
            std::chrono::milliseconds(qint64(std::ceil((1 - s.budget.tokens) * DeviceClaims::kOwnSwitchRefillMs)));
        const std::weak_ptr<Calls> weak = calls;
        QTimer::singleShot(wait, qApp, [weak, key] {
            const auto calls = weak.lock();
            if (!calls)
                return;
            calls->ownSwitches[key].scheduled = false;
            nextOwnSwitch(calls, key);
        });
        return;
    }
    s.running = true;
    ++calls->ownSwitchesRunning;
    runStep(calls, s.waiting.takeFirst(), 0);
}

void finishOwnSwitch(const std::shared_ptr<Calls> &calls, const std::shared_ptr<Check> &check, bool ok)
{
    --calls->ownSwitchesRunning;
    calls->ownSwitches[check->ownSwitch].running = false;
    if (!ok)
        log.warning(QStringLiteral("%1 did not answer as %2 where it says it serves now: its record is kept")
                        .arg(check->claimant, check->known.alias));
    for (const auto &waiter : std::as_const(check->waiters)) {
        waiter->addResult(ok);
        waiter->finish();
    }
    nextOwnSwitch(calls, check->ownSwitch);
    while (calls->ownSwitchesRunning < DeviceClaims::kMaxRunning && !calls->ownSwitchTurns.isEmpty())
        nextOwnSwitch(calls, calls->ownSwitchTurns.takeFirst());
}

QFuture<bool> refused() { return QtFuture::makeReadyFuture(false); }

// Starts the next call-back of a return once its endpoint may be called again.
void scheduleReturn(const std::shared_ptr<Calls> &calls, const QString &key, HttpRequest request, Device known,
                    std::shared_ptr<LanHttpClient> client)
{
    Calls::Return &r = calls->returns[key];
    if (r.running || r.scheduled || r.next.isEmpty())
        return;
    r.scheduled = true;
    const qint64 wait = std::max<qint64>(0, r.startedAt + DeviceClaims::kReturnSpacingMs - monotonicMs());
    const std::weak_ptr<Calls> weak = calls;
    QTimer::singleShot(std::chrono::milliseconds(wait), qApp, [weak, key, request, known, client]() mutable {
        const auto calls = weak.lock();
        if (!calls)
            return;
        Calls::Return &r = calls->returns[key];
        r.scheduled = false;
        r.running = true;
        r.startedAt = monotonicMs();
        const auto waiters = std::exchange(r.next, {});
        client->send(request)
            .then(qApp, [known](const HttpResponse &response) { return answersAs(known, response); })
            .onFailed(qApp, [] { return false; })
            .then(qApp, [weak, key, request, known, client, waiters](bool answered) {
                for (const auto &waiter : waiters) {
                    waiter->addResult(answered);
                    waiter->finish();
                }
                const auto calls = weak.lock();
                if (!calls)
                    return;
                calls->returns[key].running = false;
                scheduleReturn(calls, key, request, known, client);
            });
    });
}

} // namespace

DeviceClaims::DeviceClaims() : m_calls(std::make_shared<Calls>()) {}
DeviceClaims::~DeviceClaims() = default;

DeviceClaims::Judgement DeviceClaims::judge(const Device &known, const Device &claim, Channel channel,
                                            const QString &presentedFingerprint)
{
    const bool certified = !known.fingerprint.isEmpty() && presentedFingerprint == known.fingerprint;
    if (known.did && !claim.did)
        return refuse(QStringLiteral("A record without a device id cannot replace a known device"));
    if (known.did && *claim.did != *known.did && !certified)
        return refuse(QStringLiteral("The known device has another device id"));
    const bool atKnownAddress = known.hasAddress(claim.ip);
    // The device's own switch to plain HTTP where it is known, said under its
    // certificate: nothing will prove the plain endpoint from now on, so it
    // is held as that switch is when told without one (not proven).
    if (certified)
        return accept(claim, !(known.https && !claim.https && atKnownAddress));
    const bool pinnable = !known.fingerprint.isEmpty();
    Device record = claim;
    record.allIps = knownAddressesOnly(known, claim);
    // The device's own switch to plain HTTP where it is known: its
    // certificate no longer answers there, and the plain endpoint answers as
    // it. Nothing proves that, so the move is unproven. (From another
    // address, a device that dropped its certificate is judged below as one
    // serving plain HTTP: it moves unproven while it no longer answers as
    // itself where it was known, so that it can still be answered where it
    // is now.)
    if (known.https && pinnable && !claim.https && atKnownAddress)
        return verifyThen(record, false, true, true);
    const bool sameEndpoint =
        claim.port == known.port && claim.https == known.https && claim.fingerprint == known.fingerprint;
    if (atKnownAddress && sameEndpoint)
        return accept(record, true);
    // The known certificate answering at the claimed address and port.
    if (claim.https && pinnable)
        return verifyThen(record, true, true, false);
    // Plain HTTP: the address is all that tells the device.
    if (atKnownAddress) {
        if (channel == Channel::connection)
            return accept(record, true);
        return verifyThen(record, true, true, false);
    }
    return verifyThen(record, false, channel == Channel::datagram, true);
}

QFuture<bool> DeviceClaims::verifyReturn(Container &container, const Device &lastProven)
{
    const qint64 now = monotonicMs();
    if (now - m_calls->prunedAt >= kPruneEveryMs)
        m_calls->prune(now);
    const QString key = answerKeyOf(lastProven.ip, lastProven.port, lastProven.https, lastProven);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    m_calls->returns[key].next << promise;
    scheduleReturn(m_calls, key,
                   infoRequest(lastProven.ip, lastProven.port, lastProven.https, lastProven,
                               container.read(securityProvider).state().certificateHash),
                   lastProven, container.read(httpClientsProvider).state().callbackClient);
    return promise->future();
}

void DeviceClaims::provenAt(const Device &device)
{
    m_calls->knownAnswers.remove(answerKeyOf(device.ip, device.port, device.https, device));
}

QFuture<bool> DeviceClaims::verify(Container &container, const Device &known, const Judgement &judgement,
                                   Channel channel)
{
    const Device &claim = judgement.record;
    const bool datagram = channel == Channel::datagram;
    // A datagram's source can be forged: what its claims cost or how they
    // end never falls on a claim over a connection from that address.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                            .arg(known.did.value_or(known.fingerprint), endpointOf(claim.ip, claim.port, claim.https),
                                 claim.fingerprint)
                            .arg(judgement.askClaim)
                            .arg(judgement.askKnown)
                            .arg(datagram);
    Calls &calls = *m_calls;
    const qint64 now = monotonicMs();
    if (now - calls.prunedAt >= kPruneEveryMs)
        calls.prune(now);
    const auto waiter = [](Check &check) {
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        check.waiters << promise;
        return promise->future();
    };
    const QString ownFingerprint = container.read(securityProvider).state().certificateHash;
    auto check = std::make_shared<Check>();
    check->key = key;
    check->claimant = claim.ip;
    check->datagram = datagram;
    check->known = known;
    check->client = container.read(httpClientsProvider).state().callbackClient;
    const auto step = [&](const QString &ip, qint64 port, bool https, bool mustAnswer) {
        Step s;
        s.address = ip;
        s.endpoint = answerKeyOf(ip, port, https, known);
        s.mustAnswer = mustAnswer;
        s.request = infoRequest(ip, port, https, known, ownFingerprint);
        check->steps << s;
    };
    if (judgement.askKnown)
        step(known.ip, known.port, known.https, false);
    if (judgement.askClaim)
        step(claim.ip, claim.port, claim.https, true);

    // The device's own switch, claimed from its address: it waits for its
    // own turn, whatever strangers' claims have spent or failed. (The other
    // addresses it lists are called as any address others name.)
    if (claim.ip == known.ip) {
        const QString turn = QStringLiteral("%1|%2").arg(known.did.value_or(known.fingerprint)).arg(datagram);
        Calls::OwnSwitch &own = calls.ownSwitches[turn];
        for (const auto &waiting : std::as_const(own.waiting)) {
            if (waiting->key == key)
                return waiter(*waiting);
        }
        if (own.waiting.size() >= kMaxOwnSwitchesWaiting) {
            log.warning(QStringLiteral("Too many records from %1 name other endpoints of %2: the one for port %3 is "
                                       "refused")
                            .arg(claim.ip, known.alias)
                            .arg(claim.port));
            return refused();
        }
        check->ownSwitch = turn;
        QFuture<bool> answer = waiter(*check);
        own.waiting << check;
        nextOwnSwitch(m_calls, turn);
        return answer;
    }

    if (const auto it = calls.failed.constFind(key); it != calls.failed.constEnd() && now - *it < retryAfter.count())
        return refused();
    if (const auto it = calls.byKey.constFind(key); it != calls.byKey.constEnd())
        return waiter(**it);
    if (calls.waiting.size() >= kMaxWaiting || calls.waitingFrom(claim.ip, datagram) >= kMaxWaitingPerAddress) {
        log.warning(QStringLiteral("Too many claims wait for a call-back: the one from %1 is refused").arg(claim.ip));
        return refused();
    }
    if (datagram) {
        if (!calls.datagramBudget)
            calls.datagramBudget = calls.datagramLimit.full(now);
        if (!calls.datagramLimit.spend(*calls.datagramBudget, now)) {
            log.warning(
                QStringLiteral("Too many announcements ask for a call-back: the one from %1 is refused").arg(claim.ip));
            return refused();
        }
    }
    // A fresh answer of the known address costs no call-back.
    const auto needsCall = [&calls](const Step &s) { return s.mustAnswer || !calls.knownAnswers.contains(s.endpoint); };
    // A claimant over a connection pays for the call-backs of its claims, and
    // for being called at its own address: nobody else can spend that for it.
    const bool fromClaimant = !datagram;
    if (fromClaimant && std::any_of(check->steps.cbegin(), check->steps.cend(), needsCall) &&
        !calls.perClaimant.spend(claim.ip, now)) {
        log.warning(QStringLiteral("%1 made many claims lately: its claim is refused").arg(claim.ip));
        return refused();
    }
    KeyedRateLimit &perAddress = datagram ? calls.perAddressByDatagrams : calls.perAddress;
    for (const Step &s : std::as_const(check->steps)) {
        if (!needsCall(s) || (fromClaimant && s.address == claim.ip))
            continue;
        if (!perAddress.spend(s.address, now)) {
            log.warning(QStringLiteral("%1 was called back often lately: the claim from %2 is refused")
                            .arg(s.address, claim.ip));
            return refused();
        }
    }
    QFuture<bool> answer = waiter(*check);
    calls.byKey.insert(key, check);
    calls.waiting << check;
    pump(m_calls);
    return answer;
}

} // namespace kvr
