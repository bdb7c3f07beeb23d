#pragma once

#include "cloud/model/account.h"
#include "core/state/container.h"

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

protected:
    UserState build() override;
};

inline const NotifierProvider<UserProvider> userProvider{"userProvider"};

} // namespace kvr
