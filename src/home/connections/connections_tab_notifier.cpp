/*
 * Carries out the user's actions in the connections tab and publishes the progress of a refresh in
 * the tab's state. A refresh runs in a fixed order: the session is read again, discovery restarts,
 * and the known devices are probed one by one. Row actions look the row up by its key in the
 * connections list at the moment of the choice and then work on that copy, so a row that has gone
 * meanwhile is logged and ignored. Slow work runs as QFuture chains, whose failures end in a log
 * line or a toast.
 */
#include "home/connections/connections_tab_notifier.h"

#include "cloud/account/cloud_devices_notifier.h"
#include "cloud/account/user_config_provider.h"
#include "cloud/account/user_provider.h"
#include "cloud/api/kvr_api.h"
#include "cloud/im/im_msg_provider.h"
#include "cloud/im/im_utils.h"
#include "core/identity/own_device.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "drive/state/pan_state_notifier.h"
#include "home/chat/local_chat_actions.h"
#include "home/connections/connections_list_notifier.h"
#include "home/desktop/pc_ui_state_notifier.h"
#include "nearby/clipboard/device_setting_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/multicast_service.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/discovery/scan_facade.h"

#include <QDesktopServices>
#include <QPointer>
#include <QPromise>
#include <QTime>
#include <QUrl>

#include <algorithm>
#include <memory>

#ifndef KVR_USAGE_URL
// Must be defined as a quoted string literal, because QStringLiteral takes it at compile time.
#define KVR_USAGE_URL ""
#endif
#ifndef KVR_DOWNLOAD_URL
#define KVR_DOWNLOAD_URL ""
#endif

namespace kvr {

static const Logger log("ConnectionsTab");

// The ids are matched as plain strings in chooseMainMenu(); an entry added here without a branch
// there does nothing but log a warning.
QList<MenuEntry> ConnectionsTabNotifier::mainMenus()
{
    QList<MenuEntry> entries{{QStringLiteral("manualConnect"), QStringLiteral("手动连接")},
                             {QStringLiteral("troubleshoot"), QStringLiteral("故障排除")},
                             {QStringLiteral("addDrive"), QStringLiteral("添加云盘")}};
    // The maker's pages are listed only when the build gives their address.
    if (!QStringLiteral(KVR_USAGE_URL).isEmpty())
        entries.append({QStringLiteral("usage"), QStringLiteral("使用说明")});
    // Tested apart from the usage page, so the menu has three to five entries and this one, when
    // present, stays last.
    if (!QStringLiteral(KVR_DOWNLOAD_URL).isEmpty())
        entries.append({QStringLiteral("downloads"), QStringLiteral("下载其他端")});
    return entries;
}

void ConnectionsTabNotifier::init()
{
    if (m_started)
        return;
    // Set before the work starts, so a second call returns at once. This first run leaves
    // `refreshing` and `lastRefresh` untouched and does not emit refreshFinished(), unlike
    // refresh().
    m_started = true;
    container().read(scanProvider)->startSmartScan();
    refreshSession();
}

QFuture<void> ConnectionsTabNotifier::refreshSession()
{
    try {
        return container().read(userProvider).refreshState();
    } catch (const std::exception &e) {
        // An exception thrown by the call itself becomes a finished future, so refresh() still
        // goes on to the scan when the stored session is unreadable.
        log.warning(QStringLiteral("The stored session cannot be read"), QString::fromUtf8(e.what()));
        return QtFuture::makeReadyFuture();
    }
}

void ConnectionsTabNotifier::setScanStatus(const QString &text)
{
    // The state is replaced as a whole: copying it first keeps `refreshing` and `lastRefresh` as
    // they are.
    ConnectionsTabState next = state();
    next.scanStatus = text;
    setState(next);
}

void ConnectionsTabNotifier::refresh()
{
    if (state().refreshing)
        return;
    ConnectionsTabState next = state();
    next.refreshing = true;
    setState(next);
    // scan() returns a future of its own; unwrap() makes the last step wait for that scan to
    // finish, not merely for it to start.
    refreshSession().then(this, [this] { return scan(); }).unwrap().then(this, [this] {
        // Read again instead of reusing `next`: the scan has changed `scanStatus` since, and the
        // older copy would undo that.
        ConnectionsTabState done = state();
        done.refreshing = false;
        done.lastRefresh = QTime::currentTime().toString(QStringLiteral("HH:mm"));
        setState(done);
        emit refreshFinished();
    });
}

QFuture<void> ConnectionsTabNotifier::scan()
{
    auto &nearby = container().read(nearbyDevicesProvider);
    nearby.clearFoundDevices();
    container().read(scanProvider)->startSmartScan();

    // Probe the devices known now, strictly one after the other.
    QList<Device> devices;
    // Works on a copy of the list, since registering a device during the loop may change the
    // notifier's list and shift the indexes.
    for (const KeyedDevice &entry : nearby.state().devices)
        devices << entry.device;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // The step function holds a pointer to itself so that each probe's callback can start the next
    // one. With three devices it runs for 0, 1 and 2, and the call with 3 finishes the promise.
    auto next = std::make_shared<std::function<void(qsizetype)>>();
    QPointer<ConnectionsTabNotifier> self(this);
    *next = [self, devices, promise, next](qsizetype index) {
        if (!self || index >= devices.size()) {
            // Finish first: emptying `*next` destroys this closure together with its captured
            // `promise`.
            promise->finish();
            *next = nullptr; // break the cycle
            return;
        }
        const Device device = devices[index];
        self->setScanStatus(QStringLiteral("连接设备：") + device.alias);
        Container &c = self->container();
        c.read(multicastProvider)
            ->isConnect(device)
            .then(self.data(),
                  [self, device](bool online) {
                      // A device that does not answer is passed over with a ready future, which
                      // gives both branches the same return type for unwrap().
                      if (!online || !self)
                          return QtFuture::makeReadyFuture();
                      return self->container().read(nearbyDevicesProvider).registerDevice(device);
                  })
            .unwrap()
            .onFailed(self.data(),
                      [device](const std::exception &e) {
                          // Handles a failed probe as well as a failed registration. Handling it
                          // here turns the chain back into a success, so the step below runs and
                          // one bad device does not stop the rest.
                          log.warning(QStringLiteral("Registering ") + device.alias + QStringLiteral(" again failed"),
                                      QString::fromUtf8(e.what()));
                      })
            .then(self.data(), [next, index] {
                if (*next)
                    (*next)(index + 1);
            });
    };
    (*next)(0);
    // With no known devices the call above has already finished the promise, and the caller gets a
    // completed future.
    return promise->future();
}

void ConnectionsTabNotifier::openWebPage(const QString &address, const QString &what)
{
    // The menu leaves such an entry out, but chooseMainMenu() can still be called with its id.
    if (address.isEmpty()) {
        log.info(QStringLiteral("No address is configured for ") + what);
        return;
    }
    QDesktopServices::openUrl(QUrl(address));
}

void ConnectionsTabNotifier::chooseMainMenu(const QString &id)
{
    auto &navigator = container().read(navigatorProvider);
    if (id == QStringLiteral("manualConnect")) {
        navigator.showDialog(QStringLiteral("InputConnectDialog"));
    } else if (id == QStringLiteral("troubleshoot")) {
        navigator.push(QStringLiteral("TroubleshootPage"));
    } else if (id == QStringLiteral("addDrive")) {
        // Adding a drive needs a signed-in account. Otherwise the login page opens instead, and
        // the choice is not remembered, so the user has to pick the entry again afterwards.
        if (container().read(userProvider).isLogined()) {
            navigator.showDialog(QStringLiteral("CreateOrEditPanDialog"));
        } else {
            container().read(overlayProvider).showToast(QStringLiteral("添加云盘，请先登录"));
            navigator.push(QStringLiteral("LoginPage"));
        }
    } else if (id == QStringLiteral("usage")) {
        openWebPage(QStringLiteral(KVR_USAGE_URL), QStringLiteral("the usage instructions"));
    } else if (id == QStringLiteral("downloads")) {
        openWebPage(QStringLiteral(KVR_DOWNLOAD_URL), QStringLiteral("the downloads"));
    } else {
        log.warning(QStringLiteral("Unknown menu entry: ") + id);
    }
}

void ConnectionsTabNotifier::chooseRow(const QString &rowKey)
{
    const auto row = container().read(connectionsListProvider).row(rowKey);
    if (!row) {
        log.warning(QStringLiteral("The chosen row is no longer listed"));
        return;
    }
    // `row` is a copy, so it stays valid even though changing the selection makes the connections
    // list rebuild.
    container().read(pcUIStateProvider).setCurrentChatDevice(row->device);
    // Only the account's own devices have a cloud conversation to fetch; for other peers selecting
    // the row is all.
    if (!row->own || !row->device.did)
        return;
    const QString own = container().read(ownDeviceProvider).state().did.value_or(QString());
    container().read(imMsgProvider).refreshCloudMsgList(ImUtils::generateConversationKey(own, *row->device.did));
}

void ConnectionsTabNotifier::chooseRowMenu(const QString &rowKey, const QString &id)
{
    const auto row = container().read(connectionsListProvider).row(rowKey);
    if (!row) {
        log.warning(QStringLiteral("The chosen row is no longer listed"));
        return;
    }
    // The id is checked against the menu the row has now, not the one that was drawn. If sync
    // ended while the menu was open, "stopClipboardSync" is no longer offered and is rejected;
    // likewise "kickDevice" is accepted for own devices only.
    const auto entry =
        std::find_if(row->menu.cbegin(), row->menu.cend(), [&id](const MenuEntry &e) { return e.id == id; });
    if (entry == row->menu.cend()) {
        log.warning(QStringLiteral("Unknown row menu entry: ") + id);
        return;
    }
    if (id == QStringLiteral("deleteConversation")) {
        deleteConversationWith(container(), row->device).onFailed(this, [](const std::exception &e) {
            log.warning(QStringLiteral("Removing the stored device failed"), QString::fromUtf8(e.what()));
        });
    } else if (id == QStringLiteral("clearConversation")) {
        confirmAndClearConversation(container(), row->device).onFailed(this, [](const std::exception &e) {
            log.warning(QStringLiteral("Clearing a conversation failed"), QString::fromUtf8(e.what()));
            // The handler must return the future's own type, here bool; the value is not used.
            return false;
        });
    } else if (id == QStringLiteral("requestClipboardSync") || id == QStringLiteral("stopClipboardSync")) {
        // Both ids lead to the same toggle, which takes its direction from the stored setting and
        // not from the id.
        handleSyncClipboard(row->device);
    } else if (id == QStringLiteral("kickDevice")) {
        kickOffDevice(row->device);
    }
}

void ConnectionsTabNotifier::kickOffDevice(const Device &device)
{
    const QString did = device.did.value_or(QString());
    // Guarded: a local failure arrives as an answer too.
    KvrApi::kickOffDevice(did).then(this, [this, did](const Resp &resp) {
        if (!resp.isSuccess()) {
            container().read(overlayProvider).showToast(QStringLiteral("踢出设备失败：") + resp.msg);
            return;
        }
        // Done only after the cloud has agreed, so a refused device keeps its row. The connections
        // list rebuilds when the roster publishes the change.
        container().read(cloudDeviceProvider).removeDevice(did);
    });
}

void ConnectionsTabNotifier::handleSyncClipboard(const Device &device)
{
    Container &c = container();
    const Device own = c.read(deviceFullInfoProvider).state();
    c.read(deviceSettingProvider)
        .isDeviceDidClipboardEnabled(device.did)
        .then(
            this,
            [&c, device, own](bool enabled) {
                // Reverses the stored setting. Stored off gives `enable` true, and an answer of
                // false shows the declined toast; stored on gives `enable` false, and an answer of
                // false shows nothing.
                const bool enable = !enabled;
                return c.read(multicastProvider)->enableClipboardSync(device, own, enable).then([enable](bool allowed) {
                    if (allowed)
                        showToast(QStringLiteral("对方设备已同意，剪贴板同步开启成功！"));
                    else if (enable)
                        showToast(QStringLiteral("对方设备已拒绝剪贴板同步"));
                });
            })
        .unwrap()
        .onFailed(this, [](const std::exception &e) {
            // Reached when reading the setting fails as well as when the request to the peer
            // fails, because unwrap() passes the inner failure on.
            log.warning(QStringLiteral("Asking for clipboard sync failed"), QString::fromUtf8(e.what()));
        });
}

} // namespace kvr
