/*
 * Creates the tab's two singletons with the container as their parent, which owns them; no pointer
 * is kept here.
 */
#include "home/connections/connections_qml.h"

#include "core/state/container.h"
#include "home/connections/connection_rows.h"
#include "home/connections/device_views.h"
#include "home/connections/qr_code_item.h"

namespace kvr {

void createConnectionsSingletons(Container &container)
{
    new DeviceViews(&container);
    new ConnectionRows(container, &container);
}

} // namespace kvr
