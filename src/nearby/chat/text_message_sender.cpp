/*
 * Sends a text to a peer and records how it went. send stores a new message first and resend sets
 * a stored one back to status 0; both then go on to deliver, which makes the network call and
 * writes status 1 or -1 through DirectMessageNotifier. The futures of send and resend don't wait
 * for that call, so its outcome shows only in the stored status and the delivered callback.
 */
#include "nearby/chat/text_message_sender.h"

#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "core/state/container.h"
#include "nearby/chat/direct_message_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/claimed_origin.h"
#include "nearby/discovery/multicast_service.h"
#include "nearby/http/http_error.h"

namespace kvr {

static const Logger log("LocalChatPage");

QFuture<void> TextMessageSender::send(const Device &peer, const QString &text, Outcome delivered)
{
    // A blank text or a peer without a did ends here with a finished future: nothing is stored and
    // delivered isn't called. Without the did, buildTextMessage would throw.
    if (text.trimmed().isEmpty() || !peer.did)
        return QtFuture::makeReadyFuture();
    const DirectMessageEntry entry = buildTextMessage(peer, m_container.read(deviceFullInfoProvider).state(), text);
    // Kept with the address it goes to while nothing proves the record.
    return m_container.read(directMessageProvider)
        .addEntry(entry, unprovenDestination(m_container, peer))
        .then(&m_container, [this, peer, entry, delivered] { deliver(peer, entry, entry, delivered); });
}

QFuture<void> TextMessageSender::resend(const Device &peer, const DirectMessageEntry &entry)
{
    auto &messages = m_container.read(directMessageProvider);
    return messages.updateEntryState(entry, 0, {}, unprovenDestination(m_container, peer))
        .then(&m_container, [this, peer, entry] {
            // The copy keeps the id, and only what goes to the peer carries the new time; deliver
            // still gets the entry as it was for the status updates.
            DirectMessageEntry copy = entry;
            copy.timestamp = QDateTime::currentDateTime();
            deliver(peer, entry, copy);
        });
}

void TextMessageSender::deliver(const Device &peer, const DirectMessageEntry &stored, const DirectMessageEntry &sent,
                                Outcome delivered)
{
    // The callbacks below hold the container and not this, so they don't need the sender once
    // deliver has returned.
    Container *c = &m_container;
    auto failed = [c, stored, delivered](const std::exception &error) {
        log.info(QStringLiteral("发送失败！") + QString::fromUtf8(error.what()));
        // A peer of an earlier version refuses texts it cannot tell come from
        // this device (one it knew by its certificate now speaking without
        // it, or from elsewhere); this version keeps them, marked.
        const auto *http = dynamic_cast<const HttpError *>(&error);
        const QString reason = http && http->status() == 403 ? errorText(ErrorKind::unverified) : errorText(error);
        // No new address is passed, so the message keeps the mark set when sending began. If it
        // was removed meanwhile, nothing is stored, yet the future still finishes and delivered is
        // told.
        c->read(directMessageProvider)
            .updateEntryState(stored, -1, reason)
            .then(c,
                  [delivered, reason] {
                      if (delivered)
                          delivered(false, reason);
                  })
            .onFailed(c, [delivered, reason](const std::exception &e) {
                log.warning(QStringLiteral("Storing the failed status failed"), QString::fromUtf8(e.what()));
                if (delivered)
                    delivered(false, reason);
            });
    };
    m_container.read(multicastProvider)
        ->sendDirectMessage(peer, sent)
        .then(c,
              [c, stored, failed, delivered](const HttpResponse &) {
                  log.info(QStringLiteral("发送成功！"));
                  c->read(directMessageProvider)
                      .updateEntryState(stored, 1)
                      .then(c,
                            [delivered] {
                                if (delivered)
                                    delivered(true, QString());
                            })
                      .onFailed(c, [failed](const std::exception &e) { failed(e); });
              })
        .onFailed(c, [failed](const std::exception &e) { failed(e); });
}

} // namespace kvr
