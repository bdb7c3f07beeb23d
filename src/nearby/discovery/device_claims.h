#pragma once

#include "model/nearby/device.h"

#include <QFuture>

#include <chrono>
#include <memory>

namespace kvr {

class Container;

// What a record that a peer gives of itself may change about a device this
// device already knows. A device's id and fingerprint are public (every
// announcement carries them) and a datagram's source address can be forged,
// so naming them proves nothing; nor does silence: no answer, a refused
// connection or a time-out never counts for a claim. What proves a record to
// be the known device's:
//  - the certificate with the known fingerprint, presented by the claimant
//    on the HTTPS connection that carries the record;
//  - a call-back: the device's server answers `info` as the device at the
//    claimed address and port, over HTTPS with the known certificate.
// A device known over HTTPS with a fingerprint that switches to plain HTTP
// (where it is known: its HTTPS endpoint there no longer answering as it and
// the plain one answering as it; elsewhere: as a device serving plain HTTP
// that moved) moves unproven: nothing proves it without its certificate, but
// it is still answered where it is now. A device that serves plain HTTP
// cannot be proven: its address is all that tells it.
//  - Over a connection from one of its known addresses its record is taken
//    (it adds no address). A datagram from one of them changes nothing of its
//    port, scheme or fingerprint unless the announced port answers as it.
//  - From another address it moves unproven, unless it still answers as
//    itself where it is known (a datagram moves it only where the announced
//    address answers as it). The caller shows an unproven move but grants it
//    none of the device's permissions.
// A record without a device id never replaces one with an id, and one with
// another id never replaces it, unless the certificate proves it.
class DeviceClaims {
public:
    enum class Channel {
        connection, // a request or answer on a connection from the record's address
        datagram,   // an announcement: its source address proves nothing
    };
    enum class Verdict { accept, refuse, verify };
    struct Judgement {
        Verdict verdict = Verdict::refuse;
        Device record;         // what is taken when accepted (or once verified)
        bool proven = false;   // the record is the device's as far as anything can tell
        QString reason;        // why it is refused
        bool askClaim = false; // verify: the claimed address and port must answer as the device
        bool askKnown = false; // verify: the known address and port must not answer as it
    };

    // `presentedFingerprint`: the certificate the claimant presented on its
    // connection, empty when none (plain HTTP, an announcement, a scan).
    static Judgement judge(const Device &known, const Device &claim, Channel channel,
                           const QString &presentedFingerprint);

    // The call-backs of a claim judged `verify`; completes on the main thread
    // with whether they answered as the judgement needs. Call-backs are
    // bounded so that neither a flood of claims nor addresses where nobody
    // answers can keep a real move waiting, nor make this device call any
    // host often:
    //  - each has a short time to connect and to be answered (the client
    //    set's callbackClient);
    //  - kMaxRunning run at once, kMaxRunningForDatagrams of them for
    //    datagrams (whose source anyone can forge); the others wait, at most
    //    kMaxWaiting in all and kMaxWaitingPerAddress from one address (over
    //    connections and by datagram apart), each address called by one at a
    //    time;
    //  - a claimant over a connection makes claims that call back
    //    kAddressBurst times at once, then once every kAddressRefillMs; an
    //    address that others name (a known address, a datagram's source) is
    //    called as often, whoever names it, by claims over connections and
    //    by datagrams apart; datagrams call back
    //    kDatagramBurst times at once, then once every kDatagramRefillMs;
    //  - the same claim made again while it is checked shares the answer; one
    //    that failed is refused without a call-back for retryAfter.
    //  Datagrams, whose source anyone can forge, neither share the answers of
    //  claims over connections nor spend what those may call: forged
    //  datagrams cannot refuse a device's own claim from its new address.
    // A claim from the device's own address (its switch to another port or
    // scheme there) is checked whenever it comes: it spends
    // and is refused by none of the bounds above, and no failure is
    // remembered for it. Its call-backs are bounded per device, by claims
    // over connections and by datagrams apart: one at a time,
    // kOwnSwitchBurst at once and then one every kOwnSwitchRefillMs, at most
    // kMaxOwnSwitchesWaiting other claims waiting (the same claim waiting
    // shares its answer), and kMaxRunning of all devices' at once.
    // Every refusal answers false.
    QFuture<bool> verify(Container &container, const Device &known, const Judgement &judgement, Channel channel);

    // The call-back that takes a device moved elsewhere without proof back
    // where it was last proven, when an announcement from there names that
    // endpoint: it must answer `info` there as the device (over HTTPS with
    // its certificate when it is known so). Anyone can forge that
    // announcement, but only the device answering there passes, so these
    // call-backs stand apart from the others: each caller is answered by a
    // call-back that starts after it asked, an endpoint is called by one at a
    // time and at most once every kReturnSpacingMs, a failure is not
    // remembered, and nothing here spends or is refused by the bounds of
    // other claims. Completes on the main thread.
    QFuture<bool> verifyReturn(Container &container, const Device &lastProven);

    // The device was just taken as proven where its record says: what its
    // address answered to call-backs before (silence while it was away) no
    // longer stands for later claims.
    void provenAt(const Device &device);

    static constexpr int kMaxRunning = 8;
    static constexpr int kMaxRunningForDatagrams = 2;
    static constexpr int kMaxWaiting = 32;
    static constexpr int kMaxWaitingPerAddress = 2;
    static constexpr int kAddressBurst = 3;
    static constexpr int kAddressRefillMs = 20000;
    static constexpr int kDatagramBurst = 8;
    static constexpr int kDatagramRefillMs = 2000;
    static constexpr int kReturnSpacingMs = 1000;
    static constexpr int kOwnSwitchBurst = 3;
    static constexpr int kOwnSwitchRefillMs = 1000;
    static constexpr int kMaxOwnSwitchesWaiting = 4;
    static inline std::chrono::milliseconds retryAfter = std::chrono::seconds(30);

    DeviceClaims();
    ~DeviceClaims();

    struct Calls;

private:
    // Shared with the call-backs in flight, which may outlive this object.
    std::shared_ptr<Calls> m_calls;
};

} // namespace kvr
