/*
 * Creates the receive actions as a child of the container, then connects the navigation of the
 * receive screens.
 */
#include "home/receive/receive_qml.h"

#include "core/state/container.h"
#include "home/receive/receive_actions.h"
#include "home/receive/receive_file_rows.h"
#include "home/receive/receive_navigation.h"
#include "home/receive/receive_page_notifier.h"

namespace kvr {

void setUpReceiveScreens(Container &container)
{
    new ReceiveActions(container, &container);
    connectReceiveNavigation(container);
}

} // namespace kvr
