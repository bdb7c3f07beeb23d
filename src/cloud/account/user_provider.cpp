#include "cloud/account/user_provider.h"

#include "core/settings/persistence_service.h"

namespace kvr {

UserState UserProvider::build()
{
    auto service = container().read(persistenceProvider);
    UserState state;
    // A damaged stored profile or token is a signed-out session, not a crash.
    try {
        state.account = service->getAccount();
        state.token = service->getToken();
    } catch (const JsonError &) {
        state = {};
    }
    return state;
}

bool UserProvider::isLogined() const { return state().account.has_value() && state().token.has_value(); }

qint64 UserProvider::getUserId() const { return state().token ? state().token->userId : 0; }

} // namespace kvr
