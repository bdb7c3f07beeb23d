/*
 * Creates both helpers as children of the container, which deletes them; a second call would add a
 * second router and push each requested page twice.
 */
#include "home/progress/transfer_screens.h"

#include "core/state/container.h"
#include "home/outbox/outbox_operations.h"
#include "home/progress/progress_page_model.h"
#include "home/progress/transfer_page_router.h"

namespace kvr {

void setUpTransferScreens(Container &container)
{
    new TransferPageRouter(container, &container);
    new OutboxOperations(container, &container);
}

} // namespace kvr
