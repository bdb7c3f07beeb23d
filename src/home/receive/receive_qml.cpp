#include "home/receive/receive_qml.h"

#include "core/state/container.h"
#include "home/receive/receive_actions.h"
#include "home/receive/receive_navigation.h"
#include "home/receive/receive_page_notifier.h"

#include <QQmlEngine>

namespace kvr {

void registerReceiveQmlTypes(Container &container)
{
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "ReceiveActions", new ReceiveActions(container, &container));
    connectReceiveNavigation(container);
}

} // namespace kvr
