#include "home/connections/connections_qml.h"

#include "core/state/container.h"
#include "home/connections/connection_rows.h"
#include "home/connections/device_views.h"
#include "home/connections/qr_code_item.h"

#include <QQmlEngine>

namespace kvr {

void registerConnectionsQmlTypes(Container &container)
{
    qmlRegisterType<QrCodeItem>("Qinghedu.State", 1, 0, "QrCode");
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "DeviceViews", new DeviceViews(&container));
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "ConnectionRows", new ConnectionRows(container, &container));
}

} // namespace kvr
