#include "home/connections/connections_list_notifier.h"

#include "cloud/account/cloud_devices_notifier.h"
#include "cloud/account/user_provider.h"
#include "cloud/im/im_msg_provider.h"
#include "cloud/im/im_utils.h"
#include "core/i18n/translations.h"
#include "core/identity/own_device.h"
#include "home/chat/local_chat_model.h"
#include "home/chat/own_device_trust.h"
#include "home/connections/device_views.h"
#include "home/desktop/pc_ui_state_notifier.h"
#include "nearby/chat/unify_message_provider.h"
#include "nearby/clipboard/device_setting_notifier.h"
#include "nearby/discovery/claimed_origin.h"
#include "nearby/discovery/corvane_device.h"
#include "nearby/discovery/nearby_devices_notifier.h"

#include <QSet>

#include <algorithm>

namespace kvr {

namespace {

// A conversation's last-message line: one exchanged with a side not proven
// carries the mark it carries in the conversation.
QString previewOf(const UnifyMessage &last)
{
    const QString text = last.msgDescription();
    const QString mark = LocalChatModel::originText(last);
    return mark.isEmpty() ? text : mark + QStringLiteral("：") + text;
}

constexpr int kStateOnline = 1;
constexpr int kStateWaiting = 0;
constexpr int kStateOffline = -1;

QString unverifiedMark() { return t().text(QStringLiteral("ownDeviceTrust"), QStringLiteral("未验证")); }

// The selection survives the device going offline and online again: the
// listed copy differs from the selected one only in its state.
bool sameListedDevice(const Device &a, const Device &b)
{
    Device x = a;
    Device y = b;
    x.state.reset();
    y.state.reset();
    return x == y;
}

} // namespace

DeviceRowView ConnectionsListNotifier::makeRow(const QString &key, const Device &device, bool own) const
{
    auto &nearby = container().read(nearbyDevicesProvider);
    DeviceRowView row;
    row.key = key;
    row.device = device;
    row.own = own;
    // A device known on the local network under its did is named after that
    // record; an own device's row shows the record it stands for (getCorvaneDevice).
    const auto known = !own && device.did ? nearby.getByDid(*device.did) : std::nullopt;
    row.title = known ? known->alias : device.alias;
    if (device.state == kStateOnline) {
        row.stateText = QStringLiteral("在线");
        row.stateColor = QString::fromLatin1(kGreen);
    } else if (device.state == kStateWaiting) {
        row.stateText = QStringLiteral("连接待确认");
        row.stateColor = QString::fromLatin1(kYellow);
    } else {
        row.stateText = QStringLiteral("离线");
        row.stateColor = QString::fromLatin1(kGrey);
    }
    auto &settings = container().read(deviceSettingProvider);
    const auto &permissions = settings.state();
    const auto permission = device.did ? permissions.constFind(*device.did) : permissions.constEnd();
    row.clipboardSync = permission != permissions.constEnd() && permission->allowed;
    if (row.clipboardSync)
        row.clipboardSyncText = QStringLiteral("剪贴板自动同步中");
    else if (device.did && settings.allowedBeforeSuspension(*device.did))
        row.clipboardSyncText =
            t().text(QStringLiteral("clipboardSyncPaused"), QStringLiteral("剪贴板自动同步已暂停：此设备未验证"));
    if (own)
        row.menu = {{QStringLiteral("kickDevice"), QStringLiteral("踢出设备")}};
    else
        row.menu = {row.clipboardSync
                        ? MenuEntry{QStringLiteral("stopClipboardSync"), QStringLiteral("终止剪贴板同步")}
                        : MenuEntry{QStringLiteral("requestClipboardSync"), QStringLiteral("请求剪贴板同步")},
                    {QStringLiteral("clearConversation"), QStringLiteral("清空记录")},
                    {QStringLiteral("deleteConversation"), QStringLiteral("删除会话")}};
    row.icon = DeviceViews::iconUrl(device.deviceModel, enumName(device.deviceType));
    const auto &selected = container().read(pcUIStateProvider).state().currentChatDevice;
    row.selected = selected && sameListedDevice(*selected, device);
    return row;
}

ConnectionsListState ConnectionsListNotifier::build()
{
    auto &nearby = container().read(nearbyDevicesProvider);
    auto &user = container().read(userProvider);
    auto &roster = container().read(cloudDeviceProvider);
    auto &ui = container().read(pcUIStateProvider);
    auto &timelines = container().read(unifyMessageProvider);
    rebuildOn(nearby);
    rebuildOn(timelines);
    rebuildOn(user);
    rebuildOn(roster);
    rebuildOn(ui);
    rebuildOn(container().read(deviceSettingProvider));
    auto &conversations = container().read(imMsgProvider);
    rebuildOn(conversations);

    const bool logined = user.isLogined();
    const NearbyDevicesState &found = nearby.state();
    ConnectionsListState s;

    // Peers on the local network; the account's own devices are listed once,
    // in their own section, while signed in: there their row shows the record
    // that stands for them (standsForOwnDevice), proven or not.
    QList<KeyedDevice> outside;
    for (const KeyedDevice &entry : found.devices) {
        if (logined && standsForOwnDevice(container(), entry.device))
            continue;
        KeyedDevice copy = entry;
        const bool online = !copy.device.fingerprint.isEmpty() && found.onlineFPs.contains(copy.device.fingerprint);
        copy.device.state = online ? kStateOnline : kStateOffline;
        outside.append(copy);
    }
    // Online first; then the newer last message first (one with a message
    // before one without); else the map's order.
    QHash<QString, std::optional<UnifyMessage>> latest;
    for (const KeyedDevice &entry : outside) {
        const QString key = UnifyMessageProvider::peerKey(entry.device);
        if (!latest.contains(key))
            latest.insert(key, timelines.latest(key));
    }
    const auto latestOf = [&](const Device &d) -> const std::optional<UnifyMessage> & {
        return *latest.constFind(UnifyMessageProvider::peerKey(d));
    };
    std::stable_sort(outside.begin(), outside.end(), [&](const KeyedDevice &a, const KeyedDevice &b) {
        if (*a.device.state != *b.device.state)
            return *a.device.state > *b.device.state;
        const auto &la = latestOf(a.device);
        const auto &lb = latestOf(b.device);
        if (la && lb)
            return la->getTimestamp() > lb->getTimestamp();
        return la.has_value() && !lb.has_value();
    });
    // One peer may be kept under two keys (its fingerprint, later its did):
    // it is listed once, where the order puts it first.
    // (isSameDevice against every listed one, through two sets.)
    QSet<QString> listedFingerprints;
    QSet<QString> listedDids;
    for (const KeyedDevice &entry : outside) {
        if (listedFingerprints.contains(entry.device.fingerprint) ||
            (entry.device.did && listedDids.contains(*entry.device.did)))
            continue;
        listedFingerprints.insert(entry.device.fingerprint);
        if (entry.device.did)
            listedDids.insert(*entry.device.did);
        DeviceRowView row = makeRow(entry.key, entry.device, false);
        const auto &last = latestOf(entry.device);
        row.subtitle = last ? previewOf(*last) : QStringLiteral("暂无消息");
        // Shown where nothing proves it to be the device known by its id (it
        // moved without proof, or dropped its certificate): marked.
        if (entry.device.did && !unprovenAddressOf(container(), *entry.device.did).isEmpty())
            row.unverified = unverifiedMark();
        // A record under the did of one of the account's devices under
        // another certificate than the account names: marked, with what
        // would verify the device.
        if (logined && entry.device.did && roster.getCloudDevice(entry.device.did)) {
            row.unverified = unverifiedMark();
            row.subtitle = ownDeviceLanHint(container(), *entry.device.did);
            if (row.subtitle.isEmpty())
                row.subtitle =
                    t().text(QStringLiteral("ownDeviceTrust"), QStringLiteral("未验证：不被当作你账号中的设备"));
        }
        s.outsideDevices.append(row);
    }

    if (logined) {
        s.showMyDevices = true;
        s.fileHelperSelected = ui.state().isFileHelperSelected;
        s.fileHelperStateText = QStringLiteral("在线");
        s.fileHelperStateColor = QString::fromLatin1(kGreen);
        s.fileHelperSubtitle =
            conversations.getFirstMsgInfo(QStringLiteral("all")).value_or(QStringLiteral("暂无消息"));
        // Every roster device, by its local-network record when one is
        // known, else by its roster entry. Their cloud conversations give
        // the last-message line; without one it stays empty.
        const QString own = container().read(ownDeviceProvider).state().did.value_or(QString());
        for (const CloudDevice &entry : roster.state()) {
            auto device = getCorvaneDevice(container(), entry.did);
            if (!device)
                continue;
            // Listed while the roster lists it; online only while the local
            // network says so (the cloud tells nothing of whether a device
            // of the account runs), and marked while it does not prove the
            // certificate the account names.
            const auto seen = nearby.getByDid(entry.did);
            const bool online = seen && standsForOwnDevice(container(), *seen) && !seen->fingerprint.isEmpty() &&
                found.onlineFPs.contains(seen->fingerprint);
            device->state = online ? kStateOnline : kStateOffline;
            DeviceRowView row = makeRow(QStringLiteral("own:") + entry.did, *device, true);
            if (online && ownDeviceStanding(container(), entry.did) != OwnDeviceStanding::proven)
                row.unverified = unverifiedMark();
            // What it exchanged over the local network unproven is kept in the
            // local-network history alone (its conversation shows it among the
            // account's messages): the newer of the two is the line.
            const QString key = ImUtils::generateConversationKey(entry.did, own);
            const auto rows = conversations.getMsgList(key);
            std::optional<UnifyMessage> lan;
            for (const UnifyMessage &m : timelines.timeline(entry.did)) {
                if (m.unproven()) {
                    lan = m;
                    break;
                }
            }
            if (lan && (rows.isEmpty() || lan->getTimestamp() >= rows.first().timestamp.value_or(QDateTime())))
                row.subtitle = previewOf(*lan);
            else
                row.subtitle = conversations.getFirstMsgInfo(key).value_or(QString());
            s.myDevices.append(row);
        }
    }
    return s;
}

std::optional<DeviceRowView> ConnectionsListNotifier::row(const QString &key) const
{
    for (const auto *rows : {&state().outsideDevices, &state().myDevices}) {
        for (const DeviceRowView &row : *rows) {
            if (row.key == key)
                return row;
        }
    }
    return std::nullopt;
}

} // namespace kvr
