#pragma once

#include "model/nearby/device.h"

#include <QFuture>
#include <QHash>
#include <QSet>

#include <chrono>
#include <memory>

namespace kvr {

class Container;

// What a record that a peer gives of itself may change about a device this
// device already knows. A device's id and fingerprint are public (every
// announcement carries them), so naming them proves nothing; a record
// becomes the known device's only with a proof:
//  - the certificate with the known fingerprint, presented by the claimant
//    on the HTTPS connection that carries the record;
//  - from one of the known device's own addresses, the address itself: such
//    a record may change anything but the addresses (it adds none);
//  - from another address, a call-back: the device's server answers there
//    over HTTPS with the known certificate, or, when the record says the
//    device serves plain HTTP, the known address no longer answers as it.
// A record without a device id never replaces one with an id, and one with
// another id never replaces it, unless the certificate proves it.
class DeviceClaims {
public:
    enum class Verdict { accept, refuse, verify };
    struct Judgement {
        Verdict verdict = Verdict::refuse;
        Device record;  // what is taken when accepted (or once verified)
        QString reason; // why it is refused
    };

    // `presentedFingerprint`: the certificate the claimant presented on its
    // connection, empty when none (plain HTTP, an announcement, a scan).
    static Judgement judge(const Device &known, const Device &claim, const QString &presentedFingerprint);

    // The call-back for a claim judged `verify`; completes on the main thread
    // with whether it proved the claim. At most kMaxRunning run at once and
    // one per known device and address; a claim that failed is refused
    // without a call-back for kRetryAfter; either refusal answers false.
    QFuture<bool> verify(Container &container, const Device &known, const Device &claim);

    static constexpr int kMaxRunning = 8;
    static inline std::chrono::milliseconds retryAfter = std::chrono::seconds(30);

private:
    struct Calls {
        QSet<QString> running;
        QHash<QString, std::chrono::steady_clock::time_point> failed;
    };
    // Shared with the call-backs in flight, which may outlive this object.
    std::shared_ptr<Calls> m_calls = std::make_shared<Calls>();
};

} // namespace kvr
