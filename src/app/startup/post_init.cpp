#include "app/startup/post_init.h"

#include "cloud/im/init_im.h"
#include "core/files/destination.h"
#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "core/navigation/snack_bar_notifier.h"
#include "core/state/container.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/server/server_notifier.h"
#include "nearby/transfer/saving_path.h"

namespace kvr {

namespace {
const Logger log("Init");
}

void postInit(Container &container, const std::function<void(const QString &)> &onServerError)
{
    // A server that cannot start is told in the window, not only in the log.
    const auto showError = [&container, onServerError](const std::exception &e) {
        log.warning(QStringLiteral("The LAN server could not start"), QString::fromUtf8(e.what()));
        const QString error = errorText(e);
        container.read(snackBarProvider).showSnackBar(error);
        if (onServerError)
            onServerError(error);
    };
    // The cloud chat service.
    initIM();
    // The LAN server from the settings; a failure is shown, the rest still runs.
    try {
        container.read(serverProvider)
            .restartServerFromSettings()
            .onFailed(&container, [showError](const std::exception &e) -> std::optional<ServerState> {
                showError(e);
                return std::nullopt;
            });
    } catch (const std::exception &e) {
        showError(e);
    }
    // The multicast listener keeps listening for the life of the process.
    try {
        container.read(nearbyDevicesProvider).startMulticastListener();
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("Starting multicast listener failed"), QString::fromUtf8(e.what()));
    }
    // Files an earlier run was receiving when it was killed go, off the main thread.
    try {
        removeReceiveLeftoversInBackground(getUserFileSaveDir(container));
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("Could not look for unfinished received files"), QString::fromUtf8(e.what()));
    }
}

} // namespace kvr
