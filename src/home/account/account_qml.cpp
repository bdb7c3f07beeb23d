/*
 * Creates the account actions on the heap; the container, passed as parent, deletes them.
 */
#include "home/account/account_qml.h"

#include "core/state/container.h"
#include "home/account/account_actions.h"
#include "home/account/sms_code_form.h"

namespace kvr {

void createAccountSingletons(Container &container) { new AccountActions(container, &container); }

} // namespace kvr
