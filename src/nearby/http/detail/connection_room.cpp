#include "nearby/http/detail/connection_room.h"

#include "nearby/http/detail/socket_progress.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <tuple>

// When the server has no room for a newcomer, a connection is closed for it
// (of its own address, for the address's cap), in this order:
//  - one with no request in progress: one whose peer sent requests ahead and
//    takes none of the answers (or lingers after a refusal), then one kept
//    alive between requests, then one at its TLS handshake or first header;
//    of each kind the one that waited longest, and of the last two only one
//    that began its wait more than a moment ago (its peer is about to send
//    its request otherwise). One at its handshake or first header makes
//    room only for a newcomer whose address holds no more connections than
//    its own: another newcomer's first moments are not taken by an address
//    that holds many;
//  - a buffered body that lags, the one that began longest ago;
//  - for a newcomer that sent its request from an address that holds no
//    connection and whose connection kept alive was not taken so a short
//    while ago (a new peer), a connection kept alive between requests,
//    however short a time ago, of the stranger holding the most (the one
//    that waited longest): beside a polite flood from many addresses (one
//    connection each, asking again and again) a new peer gets in, and the
//    one it displaced waits behind the other newcomers for a while, so the
//    flood is not cycled;
//  - for a newcomer that sent its request (one that sent nothing waits to),
//    one of the address that holds the most connections, when the
//    newcomer's holds at least two fewer (a body first, then an upload, an
//    answer, a handler's work, and one at its handshake or first header
//    last; never one of a known address).
// Otherwise a connection in the middle of a request body, a handler's work
// or an answer keeps its place while it keeps its deadline. Where room is
// about to come (connections in their first moment, requests being
// answered), the newcomer waits for it, in turn (see serve()), up to the
// wait; otherwise, or once its wait is over, it is refused: short of fair
// share, a connection in its first moment never makes room, so that an
// honest newcomer is not closed before its request was read.

namespace kvr::detail {

namespace {

using Clock = ConnectionRoom::Clock;
using Phase = ConnectionRoom::Phase;

// An address's answer (known or not) is asked again once it is this old.
constexpr auto kAnswerFresh = std::chrono::seconds(1);
// A waiting newcomer that sent nothing this long after it came goes behind
// those that did (an honest peer sends its request as it connects).
constexpr auto kSilentGrace = std::chrono::milliseconds(100);
// Questions in flight at most; newcomers beyond are taken for strangers'.
constexpr int kMaxAsking = 32;
// Answers kept before the stale ones are swept out.
constexpr std::size_t kAnswersKept = 1024;
// The most time a body's bytes earn, whatever the rate.
constexpr auto kMostEarned = std::chrono::hours(24);
// An address whose connection kept alive was taken by a new peer takes no
// connection kept alive for another newcomer for this long, and waits behind
// the others: a polite flood's displaced clients come back at once. (Refusals
// trouble no one: a new peer refused beside a flood of held bodies asks again
// and must not fall behind the flood's own newcomers.)
constexpr auto kTroubledFor = std::chrono::seconds(30);
// Addresses remembered so, before the oldest are forgotten.
constexpr std::size_t kTroubledKept = 4096;
// Connections kept alive looked at for one a newcomer may take.
constexpr int kRestlessLooks = 8;

// Whether the peer sent anything not yet read.
bool bytesWaiting(int fd)
{
    int n = 0;
    return fd >= 0 && ::ioctl(fd, FIONREAD, &n) == 0 && n > 0;
}

// Lower first, for fair share: on its peer before on this side, and one at
// its handshake or first header last (its request may be on its way; past
// its moment it makes room before fair share anyway).
constexpr int kLastRank = 4;
int rankOf(Phase phase)
{
    switch (phase) {
    case Phase::reading: return 1;
    case Phase::writing: return 2;
    case Phase::working: return 3;
    case Phase::opening: return kLastRank;
    default: return 0;
    }
}

} // namespace

// --- Slot

void ConnectionRoom::Slot::changed()
{
    if (m_room)
        m_room->reindex(*this);
}

void ConnectionRoom::Slot::wait(Phase between, Clock::time_point now)
{
    m_phase = between;
    m_since = now;
    m_sentAhead = false;
    changed();
    // Its moment's end may let a waiting newcomer in.
    if (m_room && m_room->m_waiterCount > 0 && between != Phase::lingering)
        m_room->schedule(now);
}

void ConnectionRoom::Slot::awaitBody(std::size_t ahead, Clock::time_point now)
{
    m_phase = Phase::body;
    m_bodySince = now;
    m_lagging = false;
    const auto progress = socketProgress(m_fd);
    m_receivedBefore = progress ? progress->received - std::min<std::uint64_t>(progress->received, ahead) : 0;
    m_lagAt = m_room ? now + m_room->m_limits.bodyGrace : Clock::time_point::max();
    changed();
    if (m_room)
        m_room->schedule(now);
}

void ConnectionRoom::Slot::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    changed();
}

void ConnectionRoom::Slot::send(Phase phase, Clock::time_point now)
{
    m_phase = phase;
    m_since = now;
    changed();
}

void ConnectionRoom::Slot::progressed(Clock::time_point now)
{
    m_since = now;
    changed();
}

void ConnectionRoom::Slot::setSentAhead(bool ahead)
{
    if (m_sentAhead == ahead)
        return;
    m_sentAhead = ahead;
    changed();
}

// --- The room

ConnectionRoom::ConnectionRoom(boost::asio::io_context &io, Limits limits, Hooks hooks)
    : m_limits(limits), m_hooks(std::move(hooks)), m_timer(io)
{
    m_limits.perAddress = std::clamp(m_limits.perAddress, 1, std::max(m_limits.connections, 1));
    // An address holds 1 to perAddress connections.
    const int buckets = m_limits.perAddress + 1;
    for (auto &known : m_openingBuckets)
        known = std::vector<OpeningBucket>(std::size_t(buckets));
    m_fair = std::vector<FairBucket>(std::size_t(buckets));
}

ConnectionRoom::~ConnectionRoom() { clear(); }

ConnectionRoom::Address &ConnectionRoom::addressOf(const QString &name)
{
    auto [it, added] = m_addresses.try_emplace(name);
    Address &a = it->second;
    if (added) {
        a.name = name;
        a.serial = m_nextSerial++;
        a.spokenTurn.address = &a;
        a.spokenTurn.spoken = true;
        a.silentTurn.address = &a;
        if (const auto answer = m_answers.find(name); answer != m_answers.end()) {
            a.known = answer->second.known ? Address::Known::yes : Address::Known::no;
            a.answeredAt = answer->second.at;
        }
    }
    return a;
}

void ConnectionRoom::forgetIfEmpty(Address &a)
{
    if (m_clearing || a.count > 0 || a.pinned > 0 || a.asking || !a.onAnswer.empty() || !a.spoken.empty() ||
        !a.silent.empty())
        return;
    m_addresses.erase(a.name);
}

void ConnectionRoom::startAsking(Address &a)
{
    if (a.asking || m_asking >= kMaxAsking || !m_hooks.ask)
        return;
    a.asking = true;
    ++m_asking;
    m_hooks.ask(a.name);
}

ConnectionRoom::Arrival ConnectionRoom::arrive(const QString &address, int fd, bool mayAsk)
{
    const auto now = Clock::now();
    Address &a = addressOf(address);
    ++a.pinned;
    // Whether this address's connections belong in the reserve is learned
    // as it comes, however the server stands: a known address's connections
    // are never taken for fair share.
    const bool asks = m_hooks.ask && m_limits.reserved > 0;
    if (asks && !a.asking && (a.known == Address::Known::unasked || now - a.answeredAt >= kAnswerFresh))
        startAsking(a);

    Arrival arrival;
    // Those waiting before it in turn come first.
    if (m_waiterCount > 0 && aheadOf(a, now)) {
        arrival.waiter = enqueue(a, fd, now);
    } else {
        const bool wasServing = std::exchange(m_serving, true);
        Outcome outcome = tryAdmit(a, now, mayAsk && asks, bytesWaiting(fd));
        m_serving = wasServing;
        if (outcome.slot)
            arrival.slot = std::move(outcome.slot);
        else if (outcome.ask)
            arrival.ask = true;
        else if (outcome.soon)
            arrival.waiter = enqueue(a, fd, now);
    }
    --a.pinned;
    if (m_serveAgain)
        serve();
    schedule(now);
    forgetIfEmpty(a);
    return arrival;
}

bool ConnectionRoom::aheadOf(const Address &a, Clock::time_point now) const
{
    const int known = a.known == Address::Known::yes ? 0 : 1;
    const int troubledHere = troubled(a.name, now) ? 1 : 0;
    struct ByKnown {
        bool operator()(int k, const Address::Turn &t) const { return k < t.known; }
        bool operator()(const Address::Turn &t, int k) const { return t.known < k; }
    };
    const auto first = m_turns.lower_bound(known, ByKnown{});
    if (first == m_turns.end() || first->known != known)
        return false;
    if (first->troubled != troubledHere)
        return first->troubled < troubledHere;
    // A newcomer has not had the time to be silent yet.
    return first->spoken && first->demand <= a.count + 1;
}

bool ConnectionRoom::whenAnswered(const QString &address, std::function<void()> then)
{
    const auto it = m_addresses.find(address);
    if (it == m_addresses.end() || !it->second.asking)
        return false;
    it->second.onAnswer.push_back(std::move(then));
    return true;
}

void ConnectionRoom::answered(const QString &address, bool known)
{
    const auto it = m_addresses.find(address);
    if (it == m_addresses.end() || !it->second.asking)
        return; // cleared meanwhile
    Address &a = it->second;
    a.asking = false;
    --m_asking;
    a.answeredAt = Clock::now();
    // Answers older than they are of use go now and then.
    if (m_answers.size() >= kAnswersKept && a.answeredAt >= m_nextSweep) {
        std::erase_if(m_answers, [&](const auto &entry) { return a.answeredAt - entry.second.at >= kAnswerFresh; });
        m_nextSweep = a.answeredAt + kAnswerFresh;
    }
    m_answers[address] = {known, a.answeredAt};
    const bool was = a.known == Address::Known::yes;
    a.known = known ? Address::Known::yes : Address::Known::no;
    if (was != known) {
        // Every connection of the address moves into the reserve, or out.
        std::vector<Slot *> held;
        for (RankSet &rank : a.ranks) {
            for (Slot &s : rank)
                held.push_back(&s);
        }
        m_knownCount += known ? a.count : -a.count;
        for (Slot *s : held)
            reindex(*s);
    }
    place(a);
    const auto waiting = std::exchange(a.onAnswer, {});
    ++a.pinned;
    for (const auto &then : waiting)
        then();
    --a.pinned;
    forgetIfEmpty(a);
    serve();
}

ConnectionRoom::Outcome ConnectionRoom::tryAdmit(Address &a, Clock::time_point now, bool mayAsk, bool spoken)
{
    settleLags(now);
    ++a.pinned;
    const auto done = [&](Outcome outcome) {
        --a.pinned;
        return outcome;
    };
    if (a.count >= m_limits.perAddress) {
        Slot *victim = ownIdlest(a, now);
        if (!victim)
            return done(Outcome{nullptr, false, !a.idle.empty() || !a.opening.empty() || a.working > 0});
        makeRoom(*victim);
    }
    const bool known = a.known == Address::Known::yes;
    const int held = a.count;
    // Strangers hold all but the reserve: when they hold that, one of theirs
    // makes room for another.
    const bool full = m_total >= m_limits.connections;
    const bool strangersFull = m_total - m_knownCount >= m_limits.connections - m_limits.reserved;
    if (known ? full : full || strangersFull) {
        const bool strangersOnly = !known && strangersFull;
        Slot *victim = idlest(strangersOnly, held, now);
        if (!victim && !known && mayAsk && (a.asking || m_asking < kMaxAsking)) {
            // Its address may be known (by now: a browser accepted a moment
            // ago): asked first, it comes again.
            startAsking(a);
            return done(Outcome{nullptr, true, false});
        }
        // A new peer (its address holds nothing) that sent its request takes
        // the place of one kept alive between requests, however recently:
        // unless its own was taken so lately (a polite flood's displaced
        // clients come back at once).
        bool displaced = false;
        if (!victim && spoken && held == 0 && !troubled(a.name, now)) {
            victim = restless(strangersOnly);
            displaced = victim != nullptr;
        }
        // Fair share is for a newcomer that sent its request: one that sent
        // nothing yet waits to (what it costs to open connections that say
        // nothing must not close others' work).
        if (!victim) {
            victim = fairShare(held);
            if (victim && !spoken)
                return done(Outcome{nullptr, false, true});
        }
        if (!victim)
            return done(Outcome{nullptr, false, soon(strangersOnly, held)});
        // The client displaced so comes back at once: it waits behind the
        // newcomers for a while, and takes no other's place meanwhile.
        if (displaced)
            trouble(victim->m_remote, now);
        makeRoom(*victim);
    }
    std::shared_ptr<Slot> slot = m_hooks.make(a.name);
    add(*slot, a, now);
    return done(Outcome{std::move(slot), false, false});
}

ConnectionRoom::Slot *ConnectionRoom::idlest(bool strangersOnly, int held, Clock::time_point now)
{
    const int kinds = strangersOnly ? 1 : 2;
    const auto oldest = [&](std::array<KindSet, 2> &sets) -> Slot * {
        Slot *best = nullptr;
        for (int k = 0; k < kinds; ++k) {
            if (!sets[k].empty() && (!best || BySince{}(*sets[k].begin(), *best)))
                best = &*sets[k].begin();
        }
        return best;
    };
    if (Slot *s = oldest(m_turn0))
        return s;
    const auto ripe = now - m_limits.moment;
    if (Slot *s = oldest(m_idle); s && s->m_key <= ripe)
        return s;
    Slot *best = nullptr;
    for (int k = 0; k < kinds; ++k) {
        for (int c = std::max(held, 1); c < int(m_openingBuckets[k].size()); ++c) {
            const OpeningBucket &bucket = m_openingBuckets[k][std::size_t(c)];
            if (bucket.empty())
                continue;
            Slot &s = const_cast<Slot &>(*bucket.begin()->opening.begin());
            if (s.m_key <= ripe && (!best || BySince{}(s, *best)))
                best = &s;
        }
    }
    if (best)
        return best;
    // A body marked lagging is looked at again: it may have caught up.
    for (;;) {
        Slot *s = oldest(m_lagging);
        if (!s)
            return nullptr;
        checkLag(*s, now);
        if (s->m_lagging)
            return s;
    }
}

ConnectionRoom::Slot *ConnectionRoom::ownIdlest(Address &a, Clock::time_point now)
{
    if (!a.turn0.empty())
        return &*a.turn0.begin();
    const auto ripe = now - m_limits.moment;
    if (!a.idle.empty() && a.idle.begin()->m_key <= ripe)
        return &*a.idle.begin();
    if (!a.opening.empty() && a.opening.begin()->m_key <= ripe)
        return &*a.opening.begin();
    while (!a.lagging.empty()) {
        Slot &s = *a.lagging.begin();
        checkLag(s, now);
        if (s.m_lagging)
            return &s;
    }
    return nullptr;
}

ConnectionRoom::Slot *ConnectionRoom::fairShare(int held) const
{
    for (int c = int(m_fair.size()) - 1; c >= std::max(held + 2, 1); --c) {
        const FairBucket &bucket = m_fair[std::size_t(c)];
        if (bucket.empty())
            continue;
        const Address &a = *bucket.begin();
        return const_cast<Slot *>(&*a.ranks[std::size_t(a.fairRank)].begin());
    }
    return nullptr;
}

ConnectionRoom::Slot *ConnectionRoom::restless(bool strangersOnly)
{
    // One whose next request came already is about to be busy.
    const auto free = [](const Slot &s) { return !bytesWaiting(s.m_fd); };
    // Of the strangers that hold the most, first: its address yields what
    // fair share would take from it otherwise.
    int looked = 0;
    for (int c = int(m_fair.size()) - 1; c >= 1 && looked < kRestlessLooks; --c) {
        for (const Address &a : m_fair[std::size_t(c)]) {
            if (looked++ >= kRestlessLooks)
                break;
            if (!a.idle.empty() && free(*a.idle.begin()))
                return const_cast<Slot *>(&*a.idle.begin());
        }
    }
    // Else the one kept alive longest.
    Slot *best = nullptr;
    for (int k = 0; k < (strangersOnly ? 1 : 2); ++k) {
        looked = 0;
        for (auto it = m_idle[std::size_t(k)].begin(); it != m_idle[std::size_t(k)].end() && looked < kRestlessLooks;
             ++it, ++looked) {
            if (best && !BySince{}(*it, *best))
                break;
            if (free(*it)) {
                best = &*it;
                break;
            }
        }
    }
    return best;
}

bool ConnectionRoom::troubled(const QString &address, Clock::time_point now) const
{
    const auto it = m_troubled.find(address);
    return it != m_troubled.end() && now - it->second < kTroubledFor;
}

void ConnectionRoom::trouble(const QString &address, Clock::time_point now)
{
    const bool was = troubled(address, now);
    m_troubled[address] = now;
    if (m_troubled.size() > kTroubledKept && now >= m_nextTroubleSweep) {
        m_nextTroubleSweep = now + std::chrono::seconds(1);
        std::erase_if(m_troubled, [&](const auto &entry) { return now - entry.second >= kTroubledFor; });
        if (m_troubled.size() > kTroubledKept) {
            // Many addresses at once: the older half goes.
            std::vector<Clock::time_point> times;
            times.reserve(m_troubled.size());
            for (const auto &entry : m_troubled)
                times.push_back(entry.second);
            auto middle = times.begin() + std::ptrdiff_t(times.size() / 2);
            std::nth_element(times.begin(), middle, times.end());
            std::erase_if(m_troubled, [&](const auto &entry) { return entry.second < *middle; });
        }
    }
    // Its waiting newcomers go behind the others.
    if (!was) {
        if (const auto it = m_addresses.find(address); it != m_addresses.end())
            place(it->second);
    }
}

bool ConnectionRoom::soon(bool strangersOnly, int held) const
{
    // Bodies that will lag (before their own deadline ends them): room is
    // held by them only for a while, and comes when one does.
    if (!m_pending.empty()) {
        const Slot &first = *m_pending.begin();
        if (first.m_lagAt - first.m_bodySince < m_limits.bodyTimeout)
            return true;
    }
    for (int k = 0; k < (strangersOnly ? 1 : 2); ++k) {
        if (!m_idle[k].empty() || m_working[k] > 0)
            return true;
        for (int c = std::max(held, 1); c < int(m_openingBuckets[k].size()); ++c) {
            if (!m_openingBuckets[k][std::size_t(c)].empty())
                return true;
        }
    }
    return false;
}

void ConnectionRoom::makeRoom(Slot &victim)
{
    remove(victim);
    if (m_hooks.close)
        m_hooks.close(victim);
}

void ConnectionRoom::add(Slot &slot, Address &a, Clock::time_point now)
{
    slot.m_room = this;
    slot.m_address = &a;
    slot.m_id = m_nextSlot++;
    slot.m_remote = a.name;
    slot.m_phase = Phase::opening;
    slot.m_since = now;
    ++a.count;
    ++m_total;
    if (a.known == Address::Known::yes)
        ++m_knownCount;
    reindex(slot);
}

void ConnectionRoom::remove(Slot &slot)
{
    if (!slot.m_room)
        return;
    Address &a = *slot.m_address;
    slot.m_kindHook.unlink();
    slot.m_addressHook.unlink();
    slot.m_rankHook.unlink();
    if (slot.m_workingIn >= 0) {
        --m_working[std::size_t(slot.m_workingIn)];
        --a.working;
        slot.m_workingIn = -1;
    }
    slot.m_kind = Slot::Kind::none;
    slot.m_room = nullptr;
    slot.m_address = nullptr;
    --a.count;
    --m_total;
    if (a.known == Address::Known::yes)
        --m_knownCount;
    place(a);
    forgetIfEmpty(a);
    serve();
}

void ConnectionRoom::reindex(Slot &s)
{
    Address &a = *s.m_address;
    const int k = a.known == Address::Known::yes ? 1 : 0;
    const int workingIn = s.m_phase == Phase::working ? k : -1;
    if (workingIn != s.m_workingIn) {
        if (s.m_workingIn >= 0) {
            --m_working[std::size_t(s.m_workingIn)];
            --a.working;
        }
        if (workingIn >= 0) {
            ++m_working[std::size_t(workingIn)];
            ++a.working;
        }
        s.m_workingIn = workingIn;
    }
    using Kind = Slot::Kind;
    Kind kind = Kind::none;
    Clock::time_point key = s.m_since;
    switch (s.m_phase) {
    case Phase::queued:
    case Phase::lingering: kind = Kind::turn0; break;
    case Phase::working:
    case Phase::writing: kind = s.m_sentAhead ? Kind::turn0 : Kind::none; break;
    case Phase::idle: kind = Kind::idle; break;
    case Phase::opening: kind = Kind::opening; break;
    case Phase::body:
        kind = s.m_lagging ? Kind::lagging : Kind::pending;
        key = s.m_bodySince;
        break;
    case Phase::reading: break;
    }
    // One that begins to wait on its peer with nothing in progress makes
    // room for a newcomer waiting: it is let in on the next turn of the loop.
    if (kind == Kind::turn0 && s.m_kind != Kind::turn0 && m_waiterCount > 0 && !m_serveDue) {
        m_serveDue = true;
        schedule(Clock::now());
    }
    s.m_kindHook.unlink();
    s.m_addressHook.unlink();
    s.m_kind = kind;
    s.m_key = key;
    switch (kind) {
    case Kind::turn0:
        m_turn0[std::size_t(k)].insert(s);
        a.turn0.insert(s);
        break;
    case Kind::idle:
        m_idle[std::size_t(k)].insert(s);
        a.idle.insert(s);
        break;
    case Kind::opening:
        m_opening[std::size_t(k)].insert(s);
        a.opening.insert(s);
        break;
    case Kind::lagging:
        m_lagging[std::size_t(k)].insert(s);
        a.lagging.insert(s);
        break;
    case Kind::pending: m_pending.insert(s); break;
    case Kind::none: break;
    }
    const int rank = rankOf(s.m_phase);
    const Clock::time_point rankKey = s.m_phase == Phase::body ? s.m_bodySince : s.m_since;
    if (!s.m_rankHook.is_linked() || rank != s.m_rank || rankKey != s.m_rankKey) {
        s.m_rankHook.unlink();
        s.m_rank = rank;
        s.m_rankKey = rankKey;
        a.ranks[std::size_t(rank)].insert(s);
    }
    place(a);
}

void ConnectionRoom::place(Address &a)
{
    const int k = a.known == Address::Known::yes ? 1 : 0;
    const int maxCount = int(m_fair.size()) - 1;
    const int count = std::min(a.count, maxCount);
    // Among the addresses with connections opening, by its oldest.
    if (a.opening.empty() || count < 1) {
        a.openingHook.unlink();
        a.openingIn = -1;
    } else {
        const Clock::time_point key = a.opening.begin()->m_key;
        const int in = k * (maxCount + 1) + count;
        if (!a.openingHook.is_linked() || key != a.openingKey || in != a.openingIn) {
            a.openingHook.unlink();
            a.openingKey = key;
            a.openingIn = in;
            m_openingBuckets[std::size_t(k)][std::size_t(count)].insert(a);
        }
    }
    // Among strangers, for fair share, by its first connection to yield.
    if (k == 1 || count < 1) {
        a.fairHook.unlink();
        a.fairIn = -1;
    } else {
        int rank = 0;
        while (rank < kLastRank && a.ranks[std::size_t(rank)].empty())
            ++rank;
        const Slot &first = *a.ranks[std::size_t(rank)].begin();
        if (!a.fairHook.is_linked() || count != a.fairIn || rank != a.fairRank || first.m_rankKey != a.fairKey ||
            first.m_id != a.fairTie) {
            a.fairHook.unlink();
            a.fairIn = count;
            a.fairRank = rank;
            a.fairKey = first.m_rankKey;
            a.fairTie = first.m_id;
            m_fair[std::size_t(count)].insert(a);
        }
    }
    // Among those waiting.
    for (Address::Turn *turn : {&a.spokenTurn, &a.silentTurn}) {
        const WaiterSet &waiters = turn->spoken ? a.spoken : a.silent;
        if (waiters.empty()) {
            turn->hook.unlink();
            continue;
        }
        const int known = k == 1 ? 0 : 1;
        const int demand = a.count + 1;
        const int troubledNow = troubled(a.name, Clock::now()) ? 1 : 0;
        if (!turn->hook.is_linked() || turn->known != known || turn->demand != demand ||
            turn->troubled != troubledNow) {
            turn->hook.unlink();
            turn->known = known;
            turn->troubled = troubledNow;
            turn->demand = demand;
            turn->since = Clock::now();
            m_turns.insert(*turn);
        }
    }
}

void ConnectionRoom::checkLag(Slot &s, Clock::time_point now)
{
    const auto progress = socketProgress(s.m_fd);
    const std::uint64_t got =
        progress && progress->received > s.m_receivedBefore ? progress->received - s.m_receivedBefore : 0;
    if (got > 0 && m_limits.bodyMinRate <= 0) {
        s.m_lagging = false;
        s.m_lagAt = Clock::time_point::max();
    } else {
        const auto earned = got == 0
            ? Clock::duration::zero()
            : std::min<Clock::duration>(std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(double(got) / double(m_limits.bodyMinRate))),
                                        kMostEarned);
        s.m_lagAt = s.m_bodySince + m_limits.bodyGrace + earned;
        s.m_lagging = now >= s.m_lagAt;
    }
    reindex(s);
}

void ConnectionRoom::settleLags(Clock::time_point now)
{
    while (!m_pending.empty() && m_pending.begin()->m_lagAt <= now)
        checkLag(*m_pending.begin(), now);
}

// Lets the newcomers waiting in, in turn, while there is room for them:
// those of known addresses first; then those that sent their request, or
// came a moment ago (one that sent nothing since has nothing for a place to
// do yet); of the address that holds the fewest connections; of those, the
// address that has stood so longest (waiting, holding as many), so that a
// flood from many addresses whose connections are closed for room again and
// again (each then holding fewer, with newcomers waiting from long before)
// cannot keep out one that came before that; an address's own newcomers
// first come first. Runs as soon as room is made: a connection ends, one
// begins to wait on its peer with nothing in progress, one passes its first
// moment, a body lags.
void ConnectionRoom::serve()
{
    if (m_serving) {
        m_serveAgain = true;
        return;
    }
    if (m_turns.empty())
        return;
    m_serving = true;
    const auto now = Clock::now();
    struct ByKnown {
        bool operator()(int k, const Address::Turn &t) const { return k < t.known; }
        bool operator()(const Address::Turn &t, int k) const { return t.known < k; }
    };
    do {
        m_serveAgain = false;
        // The first known address's waiter, then the first stranger's: of
        // one kind, one that cannot be let in means none after it can.
        for (int known = 0; known < 2; ++known) {
            auto first = m_turns.lower_bound(known, ByKnown{});
            // One that sent nothing in a moment goes behind those that did.
            while (first != m_turns.end() && first->known == known && first->spoken) {
                Waiter &w = const_cast<Waiter &>(*first->address->spoken.begin());
                if (w.m_spoken || now - w.m_arrived < kSilentGrace)
                    break;
                silence(w);
                first = m_turns.lower_bound(known, ByKnown{});
            }
            if (first == m_turns.end() || first->known != known)
                continue;
            Address &a = *first->address;
            Waiter &w = const_cast<Waiter &>(*(first->spoken ? a.spoken : a.silent).begin());
            Outcome outcome = tryAdmit(a, now, false, w.m_spoken);
            if (!outcome.slot)
                continue;
            ++a.pinned;
            unlinkWaiter(w);
            --a.pinned;
            w.m_admitted = std::move(outcome.slot);
            if (w.wake)
                w.wake();
            m_serveAgain = true;
            break;
        }
    } while (m_serveAgain && !m_turns.empty());
    m_serving = false;
}

std::shared_ptr<ConnectionRoom::Waiter> ConnectionRoom::enqueue(Address &a, int fd, Clock::time_point now)
{
    if (m_limits.waiters == 0)
        return nullptr;
    if (m_waiterCount >= m_limits.waiters) {
        // Too many wait: the silent one that waited longest goes (an honest
        // peer sends its request at once), else the last in turn, which may
        // be this one.
        if (!m_silent.empty()) {
            turnAway(m_silent.front());
        } else {
            const Address::Turn &last = *m_turns.rbegin();
            const int known = a.known == Address::Known::yes ? 0 : 1;
            if (std::make_tuple(known, 0, a.count + 1) >= std::make_tuple(last.known, last.spoken ? 0 : 1, last.demand))
                return nullptr;
            const WaiterSet &waiters = last.spoken ? last.address->spoken : last.address->silent;
            turnAway(const_cast<Waiter &>(*waiters.rbegin()));
        }
    }
    auto w = std::make_shared<Waiter>();
    w->m_address = &a;
    w->m_seq = m_nextSeq++;
    w->m_spoken = bytesWaiting(fd);
    w->m_arrived = now;
    w->m_deadline = now + m_limits.wait;
    a.spoken.insert(*w);
    ++m_waiterCount;
    place(a);
    return w;
}

void ConnectionRoom::silence(Waiter &w)
{
    Address &a = *w.m_address;
    w.m_addressHook.unlink();
    a.silent.insert(w);
    m_silent.push_back(w);
    place(a);
}

void ConnectionRoom::unlinkWaiter(Waiter &w)
{
    Address *a = w.m_address;
    if (!a)
        return;
    w.m_addressHook.unlink();
    w.m_silentHook.unlink();
    w.m_address = nullptr;
    --m_waiterCount;
    place(*a);
    forgetIfEmpty(*a);
}

void ConnectionRoom::turnAway(Waiter &w)
{
    unlinkWaiter(w);
    w.m_refused = true;
    if (w.wake)
        w.wake();
}

void ConnectionRoom::spoke(Waiter &w, bool closed)
{
    if (!w.waiting())
        return;
    if (closed) {
        turnAway(w);
        return;
    }
    if (w.m_spoken)
        return;
    w.m_spoken = true;
    if (w.m_silentHook.is_linked()) {
        // Back among those that sent something, in its turn.
        Address &a = *w.m_address;
        w.m_addressHook.unlink();
        w.m_silentHook.unlink();
        a.spoken.insert(w);
        place(a);
    }
    // Fair share may make room for it now.
    serve();
}

void ConnectionRoom::leave(Waiter &w) { unlinkWaiter(w); }

void ConnectionRoom::schedule(Clock::time_point now)
{
    Clock::time_point at = m_serveDue ? now : Clock::time_point::max();
    if (!m_pending.empty())
        at = m_pending.begin()->m_lagAt;
    if (m_waiterCount > 0) {
        // The first connection to pass its moment.
        const auto ripe = now - m_limits.moment;
        for (int k = 0; k < 2; ++k) {
            for (const KindSet *set : {&m_idle[std::size_t(k)], &m_opening[std::size_t(k)]}) {
                const auto young = set->upper_bound(ripe, KeyBefore{});
                if (young != set->end())
                    at = std::min(at, young->m_key + m_limits.moment);
            }
        }
    }
    if (at >= m_armedAt)
        return;
    m_armedAt = at;
    m_timer.expires_at(at);
    m_timer.async_wait([this](const boost::system::error_code &ec) {
        if (ec)
            return; // re-armed, or the room went
        onTimer();
    });
}

void ConnectionRoom::onTimer()
{
    m_armedAt = Clock::time_point::max();
    m_serveDue = false;
    settleLags(Clock::now());
    serve();
    schedule(Clock::now());
}

void ConnectionRoom::clear()
{
    m_clearing = true;
    std::vector<Waiter *> waiters;
    std::vector<Slot *> held;
    std::vector<std::function<void()>> answers;
    for (auto &[name, a] : m_addresses) {
        for (WaiterSet *set : {&a.spoken, &a.silent}) {
            for (Waiter &w : *set)
                waiters.push_back(&w);
        }
        for (RankSet &rank : a.ranks) {
            for (Slot &s : rank)
                held.push_back(&s);
        }
        for (auto &then : a.onAnswer)
            answers.push_back(std::move(then));
    }
    for (Slot *s : held) {
        s->m_kindHook.unlink();
        s->m_addressHook.unlink();
        s->m_rankHook.unlink();
        s->m_room = nullptr;
        s->m_address = nullptr;
        s->m_kind = Slot::Kind::none;
        s->m_workingIn = -1;
    }
    for (Waiter *w : waiters) {
        w->m_addressHook.unlink();
        w->m_silentHook.unlink();
        w->m_address = nullptr;
        w->m_refused = true;
    }
    m_addresses.clear();
    m_answers.clear();
    m_troubled.clear();
    m_total = 0;
    m_knownCount = 0;
    m_asking = 0;
    m_working = {};
    m_waiterCount = 0;
    m_timer.cancel();
    m_armedAt = Clock::time_point::max();
    m_serveDue = false;
    m_clearing = false;
    for (Waiter *w : waiters) {
        if (w->wake)
            w->wake();
    }
    for (const auto &then : answers)
        then();
}

} // namespace kvr::detail
