#pragma once

#include "model/cloud/account.h"
#include "cloud/model/im_state_data.h"
#include "core/state/container.h"
#include "core/state/typed_state.h"

#include <QFuture>
#include <QList>
#include <QPromise>

#include <memory>

namespace kvr {

struct Resp;

// The account session as the rest of the program sees it (QML: `userSession`;
// the token and the profile as record maps, or null).
struct UserState {
    Q_GADGET
    Q_PROPERTY(QVariant token READ tokenValue CONSTANT)
    Q_PROPERTY(QVariant account READ accountValue CONSTANT)
    Q_PROPERTY(bool logined MEMBER logined CONSTANT)
public:
    std::optional<Token> token;
    std::optional<Account> account;
    bool logined = false;

    bool operator==(const UserState &) const = default;

    QVariant tokenValue() const { return qmlOptional(token); }
    QVariant accountValue() const { return qmlOptional(account); }
};
KVR_RECORD(UserState, (token, account, logined))

// The account session: who is signed in to the cloud account on this device.
// The token and the profile are kept in the settings store (the token among
// the owner-only secrets) so that a later start resumes the session.
//
// QML (singleton `User`) binds to `state` (token, account, logined) and
// reads `showName`.
class UserProvider : public KVR_TYPED_NOTIFIER(UserState) {
    Q_OBJECT
    Q_PROPERTY(kvr::UserState state READ state NOTIFY stateChanged)
public:
    Q_INVOKABLE bool isLogined() const { return state().logined; }
    // The signed-in user's id from the token; 0 without one.
    Q_INVOKABLE qint64 getUserId() const;
    std::optional<Token> getToken() const { return state().token; }

    // The name the header and the mine tab show for the session.
    Q_INVOKABLE QString showName() const;
    static QString showName(const UserState &state);

    // Publishes the session with the new token (profile and flag kept) and stores it.
    void saveToken(const Token &token);
    // Marks the session signed in with this profile, stores the profile and
    // registers this device with the cloud (unless it is registered under
    // this token already: a session re-checked). Answers false when there is no
    // token. When the registration fails, the session is signed out again
    // with nothing stored and the future fails with the cloud's message.
    QFuture<bool> setLogined(const Account &account);
    // Publishes the session with this profile; stores nothing.
    void setAccount(const Account &account);
    // After a successful profile update: changes the stored profile, only
    // while signed in.
    void saveUserInfo(const std::optional<QString> &avatar, const std::optional<QString> &nickname);

    // Resumes the stored session and re-checks it against the cloud: an
    // expired token is shown and signed out a second later; a valid one has
    // this device checked (invalid: signed out, refused: signed out with the
    // alert, confirmed: the sign-in completes again, which fetches the
    // drives, the cloud settings and the roster). The future finishes when
    // that re-check has run (at once without a valid token). Throws
    // JsonError for a damaged stored token or profile.
    QFuture<void> refreshState();
    UserState updateUserSate();

    // Ends the session: the roster empties, the cloud is told (which may not
    // answer; its calls time out and the local steps run anyway), then the
    // token and the profile are forgotten. With showAlert, the login-expired
    // alert follows. A sign-out asked for while one runs waits for it, and
    // one without a token tells the cloud nothing: each ends one session once.
    QFuture<void> logout(bool showAlert = false);
    Q_INVOKABLE void signOut() { logout(); }

signals:
    // This device is registered with the cloud for the signed-in session:
    // the chat service signs in with the registration's answer.
    void signedIn(const kvr::ImStateData &registration);
    // The session is ending: the chat service signs out.
    void signedOut();
    // A session has begun, however it began: a start with a stored session,
    // a sign-in (again, or with another account). The all-devices
    // conversation is syncing already.
    void sessionStarted();

protected:
    UserState build() override { return {}; }

private:
    // Publishes the session; one that turns signed in, or to another
    // account, starts as a session does.
    void publish(const UserState &next);
    void startSession();
    void endSession();
    QFuture<void> onDeviceValidity(const Resp &resp);
    // The re-check that updateUserSate started, if any.
    std::shared_ptr<QPromise<void>> m_recheck;
    void forgetSession();

    // The callers of the sign-out that runs, told when it has ended.
    QList<std::shared_ptr<QPromise<void>>> m_logoutWaiters;
};

inline const NotifierProvider<UserProvider> userProvider{"userProvider"};

} // namespace kvr
