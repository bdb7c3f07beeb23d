/*
 * Routes one pushed cloud message by its numeric type. Types 0 and 1 only name a conversation to
 * sync, so their content is not read here. The three device types have their JSON payload parsed,
 * checked against the signed-in user and handed to the matching callback. The callbacks come from
 * a provider whose default set forwards to the device roster and the message store.
 */
#include "cloud/im/im_msg_handler.h"

#include "cloud/account/cloud_devices_notifier.h"
#include "cloud/account/user_provider.h"
#include "cloud/im/im_msg_provider.h"
#include "core/logging/logger.h"

namespace kvr {

ImPushTargets defaultPushTargets(Container &container)
{
    ImPushTargets targets;
    // The callbacks hold the container by reference and read their provider when called, so the
    // container must outlive the returned targets.
    targets.deviceOnline = [&container](const CloudDevice &d) {
        container.read(cloudDeviceProvider).setDeviceOnline(d);
    };
    targets.deviceOffline = [&container](const QString &did) {
        container.read(cloudDeviceProvider).setDeviceOffline(did);
    };
    targets.deviceKickOff = [&container](const QString &did) {
        return container.read(cloudDeviceProvider).setDeviceKickOff(did);
    };
    targets.syncConversation = [&container](const QString &chatSearchKey) {
        return container.read(imMsgProvider).refreshCloudMsgList(chatSearchKey, false);
    };
    return targets;
}

static const kvr::Logger log("ImMsgHandler");

namespace {

CloudDevice pushedDevice(const CloudMsgData &message)
{
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(message.msgData.toUtf8(), &error);
    // Valid JSON is not enough: [] parses without an error but is no object, so it throws too.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw JsonError(QStringLiteral("a device event must carry a JSON object"));
    return fromJson<CloudDevice>(doc.object());
}

} // namespace

QFuture<void> ImMsgHandler::handleMsg(Container &container, const CloudMsgData &message)
{
    const ImPushTargets targets = container.read(imPushTargetsProvider);
    switch (message.msgType) {
    case 0:
    case 1:
        if (!targets.syncConversation) {
            log.info(QStringLiteral("no conversation store for a pushed message"));
            return QtFuture::makeReadyFuture();
        }
        // The sync's answer is dropped: an unsuccessful Resp still completes normally, and only an
        // exception reaches the caller.
        return targets.syncConversation(message.chatSearchKey).then([](const Resp &) {});
    case deviceOnlineType:
    case deviceOfflineType:
    case deviceKickOffType: break;
    // Other types, such as 1003, end here before their payload is parsed, so malformed content in
    // them throws nothing.
    default: return QtFuture::makeReadyFuture();
    }

    // Throws out of handleMsg itself, not through the returned future.
    const CloudDevice device = pushedDevice(message);
    // Only the account's own devices change the roster: a push about any
    // other account's device would let it pass for ours.
    auto &session = container.read(userProvider);
    if (!session.isLogined() || device.userId != session.getUserId()) {
        log.warning(
            QStringLiteral("device event %1 for another account dropped: %2").arg(message.msgType).arg(device.did));
        return QtFuture::makeReadyFuture();
    }
    if (message.msgType == deviceOnlineType && targets.deviceOnline) {
        targets.deviceOnline(device);
    } else if (message.msgType == deviceOfflineType && targets.deviceOffline) {
        targets.deviceOffline(device.did);
    } else if (message.msgType == deviceKickOffType && targets.deviceKickOff) {
        // Not awaited: a kick-off of this device signs out and waits for the
        // user's answer to its alert.
        targets.deviceKickOff(device.did).onFailed([](const std::exception &e) {
            log.warning(QStringLiteral("kick-off failed"), QString::fromUtf8(e.what()));
        });
    } else {
        log.info(QStringLiteral("no roster for device event %1").arg(message.msgType));
    }
    // Also reached while a kick-off is still running, so completion does not mean it has finished.
    return QtFuture::makeReadyFuture();
}

} // namespace kvr
