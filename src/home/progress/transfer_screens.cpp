#include "home/progress/transfer_screens.h"

#include "core/state/container.h"
#include "home/outbox/outbox_operations.h"
#include "home/progress/progress_page_model.h"
#include "home/progress/transfer_page_router.h"

#include <QQmlEngine>

namespace kvr {

void registerTransferScreens(Container &container)
{
    new TransferPageRouter(container, &container);
    qmlRegisterType<ProgressPageModel>("Qinghedu.State", 1, 0, "ProgressPageModel");
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "Outbox", new OutboxOperations(container, &container));
}

} // namespace kvr
