#pragma once

#include "model/nearby/direct_message_entry.h"
#include "model/nearby/device.h"

#include <QFuture>

#include <functional>

namespace kvr {

class Container;

// Sends text messages from the conversation with a peer: each is stored and
// shown at once with status 0, then delivered in the background; its status
// becomes 1 when the peer took it and -1 when it did not.
class TextMessageSender {
public:
    explicit TextMessageSender(Container &container) : m_container(container) {}

    // Nothing is sent for a text that is empty once trimmed, or to a peer
    // without a did. A text sent to a record that nothing proves to be the
    // device it names is kept with the address it goes to
    // (unprovenDestination), and so is one sent again. Completes once the
    // delivery has started; fails when the message could not be stored
    // (nothing is sent then). `delivered`, when given, is told the outcome
    // once the status is stored, with the sentence of why when it failed.
    using Outcome = std::function<void(bool delivered, const QString &reason)>;
    QFuture<void> send(const Device &peer, const QString &text, Outcome delivered = {});
    // Sends a failed message again under its id, stamped with the current time.
    QFuture<void> resend(const Device &peer, const DirectMessageEntry &entry);

private:
    void deliver(const Device &peer, const DirectMessageEntry &stored, const DirectMessageEntry &sent,
                 Outcome delivered = {});
    Container &m_container;
};

} // namespace kvr
