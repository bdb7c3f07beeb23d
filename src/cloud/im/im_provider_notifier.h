#pragma once

#include "cloud/model/im_state_data.h"
#include "core/state/container.h"

#include <QFuture>

#include <optional>

namespace kvr {

// This device's chat-service session. The state is none while signed out,
// this device's record with no signature while it registers with the cloud,
// and the registration's answer after that.
//
// The account session calls loginToIM as the last step of every sign-in
// (and of a resumed session the cloud still accepts), and loginExitIM when
// it signs out.
class IMProviderNotifier : public Notifier<std::optional<ImStateData>> {
    Q_OBJECT
public:
    // Registers this device with the cloud, then signs the chat service in.
    // Fails (CloudApiError with the cloud's message) when the registration
    // is refused; answers false without a session token. A refused chat
    // sign-in is only logged and answers true.
    QFuture<bool> loginToIM();
    // Forgets the registration and signs the chat service out.
    QFuture<void> loginExitIM();

    // The chat user id of the last sign-in, if any.
    std::optional<QString> chatUserId() const { return m_chatUserId; }
    // "<user id>-<did without surrounding blanks>".
    static QString buildChatUserId(qint64 userId, const QString &did);

protected:
    std::optional<ImStateData> build() override { return std::nullopt; }

private:
    std::optional<QString> m_chatUserId;
};

inline const NotifierProvider<IMProviderNotifier> imProvider{"imProvider"};

} // namespace kvr
