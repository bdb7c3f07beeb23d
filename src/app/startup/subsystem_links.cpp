#include "app/startup/subsystem_links.h"

#include "cloud/account/user_config_provider.h"
#include "cloud/account/user_provider.h"
#include "cloud/transfer/im_file_msg_provider.h"
#include "core/shell/quit_guard.h"
#include "nearby/network/network_state_notifier.h"
#include "drive/state/pan_state_notifier.h"
#include "home/desktop/pc_ui_state_notifier.h"

namespace kvr {

void linkSubsystems(Container &container)
{
    auto &session = container.read(userProvider);
    auto &drives = container.read(panStateProvider);
    // Signing in loads the account's drives; signing out empties the drive
    // list, and the right pane shows what a signed-out start shows: the
    // all-devices conversation (also in place of a drive whose list emptied).
    QObject::connect(&session, &UserProvider::signedIn, &drives, [&drives] { drives.fetchPanList(); });
    QObject::connect(&session, &UserProvider::signedOut, &drives, [&drives, &container] {
        container.read(pcUIStateProvider).selectFileHelper();
        drives.clear();
    });
    QObject::connect(&drives, &PanStateNotifier::cleared, &container, [&container] {
        auto &selection = container.read(pcUIStateProvider);
        if (selection.state().userPanInfo)
            selection.selectFileHelper();
    });
    // A session that begins while the right pane shows nothing (as after a
    // sign-out) opens the all-devices conversation, as a start does.
    QObject::connect(&session, &UserProvider::sessionStarted, &container, [&container] {
        auto &selection = container.read(pcUIStateProvider);
        const PCUIState &shown = selection.state();
        if (!shown.currentChatDevice && !shown.userPanInfo && !shown.isFileHelperSelected)
            selection.selectFileHelper();
    });
    // Quitting while drive transfers wait or run asks first: they would be
    // cut short (an upload is then recorded as failed, and what it left on
    // its server is deleted once the drive answers again).
    container.read(quitGuardProvider).addReason([&drives] {
        const int underWay = drives.transfersUnderWay();
        return underWay == 0 ? QString() : QStringLiteral("还有 %1 个网盘传输未完成，退出会中断它们。").arg(underWay);
    });
    // Received cloud files download by themselves up to a size that depends on the network.
    container.read(imFileMsgProvider).setAutoDownloadLimit([&container] {
        return container.read(networkStateProvider)
            .getMaxAutoDownloadSize(container.read(userConfigProvider).state().enableAutoDownload);
    });
}

} // namespace kvr
