#pragma once

#include "model/cloud/cloud_msg_data.h"
#include "cloud/model/im_state_data.h"
#include "model/cloud/msg_file_data.h"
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
// it signs out. This device registers under its certificate's fingerprint,
// which the account's other devices know it by on the local network: when
// the certificate changes while registered (its TLS identity reset), it
// registers again under the new one (a failure is logged; the next sign-in
// or start registers it).
class IMProviderNotifier : public Notifier<std::optional<ImStateData>> {
    Q_OBJECT
public:
    // Registers this device with the cloud, then signs the chat service in.
    // Fails (CloudApiError with the cloud's message) when the registration
    // is refused; answers false without a session token. A refused chat
    // sign-in is only logged and answers true.
    QFuture<bool> loginToIM();
    // This device is registered (and the chat service signed in) under the
    // session token `accessToken`.
    bool isRegisteredWith(const QString &accessToken) const { return state() && m_registeredWith == accessToken; }
    // Forgets the registration and signs the chat service out.
    QFuture<void> loginExitIM();
    // This device registers its new certificate with the account now;
    // certificateRegistrationEnded() follows, however it ends.
    bool isRegisteringCertificate() const { return m_registeringAgain; }

    // Sends a text to the file helper: held and stored at once (status 0),
    // then 1 or -1 as the cloud answers. A text over 10240 UTF-8 bytes is
    // refused with a toast and nothing is stored.
    QFuture<void> sendTxtMessage(const QString &receiverDid, const QString &senderDid, const QString &text);
    // Sends a stored text of the cloud again as the same message (its id
    // kept, its time the time it goes again): sending (0), then 1 or -1.
    // Answers false for an unknown message or one that is not a cloud text.
    QFuture<bool> resendTxtMessage(const QString &msgId);
    // Sends files to the file helper: each file is recorded as an upload,
    // the message is stored (status 0) and sent; the cloud's answer gives
    // each file its upload address, and the uploads are queued. A refused
    // send marks the message -1 and its uploads failed. Answers the message id.
    QFuture<QString> sendFileMessage(const QString &receiverDid, const QString &senderDid, const QStringList &paths);
    // Sends a stored file message again (at the time it goes again) for
    // fresh upload addresses and uploads its files that are not done.
    // Answers false for an unknown message.
    QFuture<bool> resendFileMessage(const QString &msgId);

    // The chat user id of the last sign-in, if any.
    std::optional<QString> chatUserId() const { return m_chatUserId; }
    // "<user id>-<did without surrounding blanks>".
    static QString buildChatUserId(qint64 userId, const QString &did);

signals:
    // A registration of a new certificate with the account ended (stored,
    // refused or failed); another may follow at once when the certificate
    // changed again meanwhile.
    void certificateRegistrationEnded();

protected:
    std::optional<ImStateData> build() override;

private:
    // Registers again when the certificate is no longer the one registered.
    void registerAgainIfChanged();
    QFuture<void> sendText(const CloudMsgData &message, bool again);
    QFuture<void> sendFiles(const CloudMsgData &stored, const QList<MsgFileData> &files, bool again);

    std::optional<QString> m_chatUserId;
    // The session token this device's registration (the state) was made under.
    std::optional<QString> m_registeredWith;
    // The certificate fingerprint that registration named.
    QString m_registeredFingerprint;
    bool m_registeringAgain = false;
    bool m_watchingCertificate = false;
};

inline const NotifierProvider<IMProviderNotifier> imProvider{"imProvider"};

} // namespace kvr
