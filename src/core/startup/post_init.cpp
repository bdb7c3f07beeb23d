#include "core/startup/post_init.h"

#include "cloud/im/init_im.h"
#include "core/logging/logger.h"
#include "core/state/container.h"

namespace kvr {

namespace {
const Logger log("Init");
}

void postInit(Container &container, const std::function<void(const QString &)> &showError)
{
    Q_UNUSED(container);
    Q_UNUSED(showError);
    // 1. The cloud chat service.
    initIM();
    // 2. The overlay style follows the theme by itself on the desktop.
    // 3-4. The LAN server and the multicast listener start here once they exist.
    // 5. The share intake does nothing on the desktop.
}

} // namespace kvr
