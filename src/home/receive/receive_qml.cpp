#include "home/receive/receive_qml.h"

#include "core/state/container.h"
#include "home/receive/receive_actions.h"
#include "home/receive/receive_file_rows.h"
#include "home/receive/receive_navigation.h"
#include "home/receive/receive_page_notifier.h"

#include <QQmlEngine>

namespace kvr {

void registerReceiveQmlTypes(Container &container)
{
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "ReceiveActions", new ReceiveActions(container, &container));
    qmlRegisterType<ReceiveFileRows>("Qinghedu.State", 1, 0, "ReceiveFileRows");
    connectReceiveNavigation(container);
}

} // namespace kvr
