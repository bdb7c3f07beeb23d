#pragma once

// Internal to the network layer: the LAN server's count of its connections,
// and which of them makes room for a newcomer when there is none. Network
// thread only.
//
// The candidates for closing are kept in ordered sets, by kind and by the
// time that makes them due, per address and in all, so that admitting or
// refusing a newcomer costs the same however many connections are held: no
// step looks at every connection, and the kernel is asked about a buffered
// body only when its own deadline comes (a timer), not at every admission.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/intrusive/list.hpp>
#include <boost/intrusive/set.hpp>

#include <QHashFunctions>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kvr::detail {

class ConnectionRoom {
public:
    using Clock = std::chrono::steady_clock;

    enum class Phase {
        opening,   // on the peer: for its TLS handshake or its first request's header
        idle,      // on the peer: kept alive, for its next request's header
        body,      // on the peer: for the next piece of a buffered body
        working,   // on a handler, or on the disk
        reading,   // a streamed body
        writing,   // an answer
        queued,    // on the peer to take the answers to requests it sent ahead
        lingering, // reading and discarding what its peer still sends after a refusal
    };

    struct Limits {
        int connections = 256; // in all
        int perAddress = 32;
        // Of `connections`, kept for known addresses: strangers hold the rest.
        int reserved = 0;
        // Newcomers waiting for room at once, at most.
        std::size_t waiters = 1024;
        // A connection opened, or kept alive after an answer, this short a
        // time ago is about to send its request: it makes room for no one.
        Clock::duration moment = std::chrono::seconds(1);
        // How long a newcomer waits for room at most: a little longer than a
        // body withheld takes to lag (bodyGrace), so that one waiting for
        // the next of those to lag gets it.
        Clock::duration wait = std::chrono::seconds(4);
        // A buffered body lags once this long has passed since it began to
        // wait with nothing of it come, or once it came slower than
        // bodyMinRate bytes a second (each byte earns the time it takes at
        // that rate).
        Clock::duration bodyGrace = std::chrono::seconds(3);
        std::int64_t bodyMinRate = 16 * 1024;
        // A buffered body's next piece must come within this, or its
        // connection ends: room held by one that would lag only later is not
        // waited for.
        Clock::duration bodyTimeout = std::chrono::seconds(10);
    };

    class Slot;
    class Waiter;
    struct Address;

    // What the room asks of its server: a new slot for a connection from the
    // address; to close a connection it chose to make room (already no
    // longer counted); whether an address is known (the answer comes back
    // through answered()). Without `ask` nothing is reserved.
    struct Hooks {
        std::function<std::shared_ptr<Slot>(const QString &address)> make;
        std::function<void(Slot &)> close;
        std::function<void(const QString &address)> ask;
    };

    ConnectionRoom(boost::asio::io_context &io, Limits limits, Hooks hooks);
    ~ConnectionRoom();
    ConnectionRoom(const ConnectionRoom &) = delete;
    ConnectionRoom &operator=(const ConnectionRoom &) = delete;

    // What became of a newcomer: counted (`slot`), waiting for room
    // (`waiter`), waiting to learn whether its address is known (`ask`:
    // whenAnswered, then arrive again), or refused (none of these).
    struct Arrival {
        std::shared_ptr<Slot> slot;
        std::shared_ptr<Waiter> waiter;
        bool ask = false;
    };

    // A newcomer from the address on the socket `fd`. When the server has no
    // room, a connection that may make room is closed for it (see the .cpp);
    // where room is about to come, it waits in turn, unless too many wait.
    // With `mayAsk`, a newcomer that would otherwise wait or be refused, of
    // an address not asked about lately, has it asked first.
    Arrival arrive(const QString &address, int fd, bool mayAsk);

    // Calls `then` once the address's question is answered (or the room
    // clears); false, and never calls it, when none is asked.
    bool whenAnswered(const QString &address, std::function<void()> then);
    // Whether the address is known, as the server learned it: its connections
    // (all of them, however they came in) are counted in the reserve.
    void answered(const QString &address, bool known);

    // A waiting newcomer's peer sent something, or closed.
    void spoke(Waiter &waiter, bool closed);
    // A waiting newcomer gives up (its wait is over, the server closes).
    void leave(Waiter &waiter);

    // Stops counting the connection (once); room it made goes to the
    // newcomers waiting, in turn.
    void remove(Slot &slot);

    // Forgets every connection and turns every waiting newcomer away.
    void clear();

private:
    friend class Slot;
    using Link = boost::intrusive::link_mode<boost::intrusive::auto_unlink>;
    using SetHook = boost::intrusive::set_member_hook<Link>;
    using ListHook = boost::intrusive::list_member_hook<Link>;

public:
    // One counted connection. The server's own record of a connection
    // derives from it; every change of what the connection waits for goes
    // through these calls, which keep its place in the room's sets.
    class Slot {
    public:
        virtual ~Slot()
        {
            if (m_room)
                m_room->remove(*this);
        }

        std::uint64_t id() const { return m_id; }
        const QString &remote() const { return m_remote; }
        Phase phase() const { return m_phase; }
        bool counted() const { return m_room != nullptr; }
        bool sentAhead() const { return m_sentAhead; }
        // When it last made progress: for a connection on its peer, when the
        // wait began; for one writing or queued, when the kernel last moved
        // a byte of it (as last looked at).
        Clock::time_point since() const { return m_since; }
        int fd() const { return m_fd; }
        void setFd(int fd) { m_fd = fd; }

        // Waits on its peer with no request in progress (opening, idle,
        // lingering).
        void wait(Phase between, Clock::time_point now);
        // Begins to wait on its peer for the rest of a buffered body, `ahead`
        // bytes of which came with its header: from now on it is measured
        // for lagging.
        void awaitBody(std::size_t ahead, Clock::time_point now);
        // Working, reading a streamed body, or (again) waiting for a piece
        // of the body it awaits.
        void setPhase(Phase phase);
        // Writes an answer, or waits for its peer to take those it sent
        // ahead for.
        void send(Phase phase, Clock::time_point now);
        // Its answer moved.
        void progressed(Clock::time_point now);
        // The request at hand came before the peer took the answers to those
        // before it, or with the next request right behind it: while it is
        // handled and answered, the connection counts as waiting on its peer.
        void setSentAhead(bool ahead);

    private:
        friend class ConnectionRoom;
        enum class Kind { none, turn0, idle, opening, pending, lagging };
        void changed();

        ConnectionRoom *m_room = nullptr;
        Address *m_address = nullptr;
        std::uint64_t m_id = 0;
        QString m_remote;
        int m_fd = -1;
        Phase m_phase = Phase::opening;
        bool m_sentAhead = false;
        Clock::time_point m_since;
        // Of the buffered body awaited: when it began to wait, the kernel's
        // count of bytes received then (less what came with the header), and
        // when it lags unless more came.
        Clock::time_point m_bodySince;
        std::uint64_t m_receivedBefore = 0;
        Clock::time_point m_lagAt;
        bool m_lagging = false;
        // Where it is indexed: its kind and key, its rank and key, and
        // whether it counted as working (for a known address's).
        Kind m_kind = Kind::none;
        Clock::time_point m_key;
        int m_rank = 0;
        Clock::time_point m_rankKey;
        int m_workingIn = -1;
        SetHook m_kindHook;    // the room's set of its kind
        SetHook m_addressHook; // its address's set of its kind
        SetHook m_rankHook;    // its address's set of its rank
    };

    // A newcomer waiting for room.
    class Waiter {
    public:
        bool spoken() const { return m_spoken; }
        // Set once it was let in.
        const std::shared_ptr<Slot> &admitted() const { return m_admitted; }
        bool refused() const { return m_refused; }
        bool waiting() const { return m_address != nullptr; }
        Clock::time_point deadline() const { return m_deadline; }
        // Called when it was let in or turned away.
        std::function<void()> wake;

    private:
        friend class ConnectionRoom;
        Address *m_address = nullptr;
        std::uint64_t m_seq = 0;
        bool m_spoken = false;
        Clock::time_point m_arrived;
        Clock::time_point m_deadline;
        std::shared_ptr<Slot> m_admitted;
        bool m_refused = false;
        SetHook m_addressHook; // its address's waiters (of its kind), first come first
        ListHook m_silentHook; // the room's silent waiters, first silent first
    };

private:
    struct BySince {
        bool operator()(const Slot &a, const Slot &b) const
        {
            return a.m_key < b.m_key || (a.m_key == b.m_key && a.m_id < b.m_id);
        }
    };
    struct ByLagAt {
        bool operator()(const Slot &a, const Slot &b) const
        {
            return a.m_lagAt < b.m_lagAt || (a.m_lagAt == b.m_lagAt && a.m_id < b.m_id);
        }
    };
    struct ByRankKey {
        bool operator()(const Slot &a, const Slot &b) const
        {
            return a.m_rankKey < b.m_rankKey || (a.m_rankKey == b.m_rankKey && a.m_id < b.m_id);
        }
    };
    struct BySeq {
        bool operator()(const Waiter &a, const Waiter &b) const { return a.m_seq < b.m_seq; }
    };
    // A time against the key of a slot in a set ordered by it.
    struct KeyBefore {
        bool operator()(Clock::time_point t, const Slot &s) const { return t < s.m_key; }
        bool operator()(const Slot &s, Clock::time_point t) const { return s.m_key < t; }
    };
    template <class T, SetHook T::*Hook, class Less>
    using Set = boost::intrusive::set<T, boost::intrusive::member_hook<T, SetHook, Hook>,
                                      boost::intrusive::compare<Less>, boost::intrusive::constant_time_size<false>>;
    using KindSet = Set<Slot, &Slot::m_kindHook, BySince>;
    using LagSet = Set<Slot, &Slot::m_kindHook, ByLagAt>;
    using AddressKindSet = Set<Slot, &Slot::m_addressHook, BySince>;
    using RankSet = Set<Slot, &Slot::m_rankHook, ByRankKey>;
    using WaiterSet = Set<Waiter, &Waiter::m_addressHook, BySeq>;
    using SilentList =
        boost::intrusive::list<Waiter, boost::intrusive::member_hook<Waiter, ListHook, &Waiter::m_silentHook>,
                               boost::intrusive::constant_time_size<false>>;

public:
    // The connections and waiting newcomers of one address.
    struct Address {
        // Where an address stands among those waiting: its known ones first,
        // then those that sent something (or came a moment ago), then those
        // that hold fewer connections, then the one that stands so (waits,
        // holding as many) since longest.
        struct Turn {
            Address *address = nullptr;
            bool spoken = false;
            int known = 0;    // 0 known, 1 stranger
            int troubled = 0; // 1: refused, or closed for room, a short while ago
            int demand = 0;   // connections held, and one for those waiting
            Clock::time_point since;
            SetHook hook;
        };

        QString name;
        std::uint64_t serial = 0;
        int pinned = 0;  // kept while a call works on it
        int count = 0;   // connections counted
        int working = 0; // of them on a handler
        enum class Known { unasked, no, yes } known = Known::unasked;
        Clock::time_point answeredAt;
        bool asking = false;
        std::vector<std::function<void()>> onAnswer;
        AddressKindSet turn0, idle, opening, lagging;
        std::array<RankSet, 5> ranks; // reading 1, writing 2, working 3, opening 4, on the peer 0
        // Its waiters that sent something or came a moment ago, and those
        // that sent nothing since.
        WaiterSet spoken, silent;
        // Its place among the addresses with connections opening (by its
        // oldest), and among strangers for fair share (by its first
        // connection to yield), with the keys it was placed by.
        SetHook openingHook;
        Clock::time_point openingKey;
        int openingIn = -1; // the bucket: known × count
        SetHook fairHook;
        int fairIn = -1; // the bucket: count
        int fairRank = 0;
        Clock::time_point fairKey;
        std::uint64_t fairTie = 0;
        Turn spokenTurn, silentTurn;
    };

private:
    struct ByOldestOpening {
        bool operator()(const Address &a, const Address &b) const
        {
            return a.openingKey < b.openingKey || (a.openingKey == b.openingKey && a.serial < b.serial);
        }
    };
    struct ByFirstToYield {
        bool operator()(const Address &a, const Address &b) const
        {
            if (a.fairRank != b.fairRank)
                return a.fairRank < b.fairRank;
            if (a.fairKey != b.fairKey)
                return a.fairKey < b.fairKey;
            return a.fairTie < b.fairTie;
        }
    };
    struct ByTurn {
        static auto key(const Address::Turn &t)
        {
            return std::make_tuple(t.known, t.troubled, !t.spoken, t.demand, t.since, t.address->serial);
        }
        bool operator()(const Address::Turn &a, const Address::Turn &b) const { return key(a) < key(b); }
    };
    using OpeningBucket = Set<Address, &Address::openingHook, ByOldestOpening>;
    using FairBucket = Set<Address, &Address::fairHook, ByFirstToYield>;
    using TurnSet = Set<Address::Turn, &Address::Turn::hook, ByTurn>;

    struct Outcome {
        std::shared_ptr<Slot> slot;
        bool ask = false;
        bool soon = false;
    };

    Address &addressOf(const QString &name);
    void forgetIfEmpty(Address &a);
    void startAsking(Address &a);
    Outcome tryAdmit(Address &a, Clock::time_point now, bool mayAsk, bool spoken);
    Slot *idlest(bool strangersOnly, int held, Clock::time_point now);
    Slot *ownIdlest(Address &a, Clock::time_point now);
    Slot *fairShare(int held) const;
    Slot *restless(bool strangersOnly);
    // Its newcomer was refused, or one of its connections closed for room,
    // within kTroubledFor.
    bool troubled(const QString &address, Clock::time_point now) const;
    void trouble(const QString &address, Clock::time_point now);
    bool soon(bool strangersOnly, int held) const;
    void makeRoom(Slot &victim);
    void add(Slot &slot, Address &a, Clock::time_point now);
    void reindex(Slot &slot);
    void place(Address &a);
    void checkLag(Slot &slot, Clock::time_point now);
    void settleLags(Clock::time_point now);
    void serve();
    bool aheadOf(const Address &a, Clock::time_point now) const;
    std::shared_ptr<Waiter> enqueue(Address &a, int fd, Clock::time_point now);
    void silence(Waiter &w);
    void unlinkWaiter(Waiter &w);
    void turnAway(Waiter &w);
    void schedule(Clock::time_point now);
    void onTimer();
    int bucketCount() const { return int(m_fair.size()); }

    Limits m_limits;
    Hooks m_hooks;
    struct NameHash {
        std::size_t operator()(const QString &name) const { return qHash(name); }
    };
    std::unordered_map<QString, Address, NameHash> m_addresses;
    // The answers of late, kept past the records of addresses that hold
    // nothing (a newcomer asks, then comes again).
    struct Answer {
        bool known = false;
        Clock::time_point at;
    };
    std::unordered_map<QString, Answer, NameHash> m_answers;
    // When each address was last refused or had a connection closed for room.
    std::unordered_map<QString, Clock::time_point, NameHash> m_troubled;
    Clock::time_point m_nextTroubleSweep;
    Clock::time_point m_nextSweep;
    std::uint64_t m_nextSerial = 0;
    std::uint64_t m_nextSeq = 0;
    int m_total = 0;
    int m_knownCount = 0;
    int m_asking = 0;
    std::array<int, 2> m_working{};
    // [0] strangers', [1] known addresses'.
    std::array<KindSet, 2> m_turn0, m_idle, m_opening, m_lagging;
    LagSet m_pending;                                           // buffered bodies not yet lagging, by when they would
    std::array<std::vector<OpeningBucket>, 2> m_openingBuckets; // by the address's count
    std::vector<FairBucket> m_fair;                             // strangers, by the address's count
    TurnSet m_turns;
    SilentList m_silent;
    std::size_t m_waiterCount = 0;
    std::uint64_t m_nextSlot = 0;
    bool m_serving = false;
    bool m_serveAgain = false;
    bool m_clearing = false;
    bool m_serveDue = false; // room was made: the waiting are served on the timer's next turn
    boost::asio::steady_timer m_timer;
    Clock::time_point m_armedAt = Clock::time_point::max();
};

} // namespace kvr::detail
