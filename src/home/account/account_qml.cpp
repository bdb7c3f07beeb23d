#include "home/account/account_qml.h"

#include "core/state/container.h"
#include "home/account/account_actions.h"
#include "home/account/sms_code_form.h"

#include <QQmlEngine>

namespace kvr {

void registerAccountQmlTypes(Container &container)
{
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "AccountActions", new AccountActions(container, &container));
    qmlRegisterType<SmsCodeForm>("Qinghedu.State", 1, 0, "SmsCodeForm");
}

} // namespace kvr
