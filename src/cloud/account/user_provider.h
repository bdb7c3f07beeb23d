#pragma once

#include "cloud/model/account.h"
#include "core/state/container.h"

#include <QFuture>

namespace kvr {

// The account session as the rest of the program sees it.
struct UserState {
    std::optional<Account> account;
    std::optional<Token> token;

    bool operator==(const UserState &) const = default;
};
KVR_RECORD(UserState, (account, token))

// The account session. Until sign-in exists this only reads the stored profile
// and token; a device that never signed in is signed out.
class UserProvider : public Notifier<UserState> {
    Q_OBJECT
public:
    Q_INVOKABLE bool isLogined() const;
    // The signed-in user's id from the stored token; 0 without one.
    Q_INVOKABLE qint64 getUserId() const;
    std::optional<Token> getToken() const { return state().token; }

    // Publishes the session with the new token (profile kept) and stores it.
    void saveToken(const Token &token);
    // Marks the session signed in with this profile and stores it; answers
    // whether the session took it.
    QFuture<bool> setLogined(const Account &account);
    // After a successful profile update: changes the stored profile, only
    // while signed in.
    void saveUserInfo(const std::optional<QString> &avatar, const std::optional<QString> &nickname);
    // Ends the session: tells the cloud (which may not answer; the local
    // steps run anyway), then forgets the token and the profile.
    QFuture<void> logout();

protected:
    UserState build() override;
};

inline const NotifierProvider<UserProvider> userProvider{"userProvider"};

} // namespace kvr
