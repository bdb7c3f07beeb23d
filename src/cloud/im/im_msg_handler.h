#pragma once

#include "cloud/api/resp.h"
#include "cloud/model/cloud_device.h"
#include "model/cloud/cloud_msg_data.h"
#include "core/state/container.h"

#include <QFuture>

#include <functional>

namespace kvr {

// Where the pushes go: the account's device roster and the conversation
// store. An unset target drops its pushes with a log line.
struct ImPushTargets {
    std::function<void(const CloudDevice &)> deviceOnline;
    std::function<void(const QString &did)> deviceOffline;
    std::function<QFuture<void>(const QString &did)> deviceKickOff;
    // Fetches the conversation's new messages, never downloading by itself.
    std::function<QFuture<Resp>(const QString &chatSearchKey)> syncConversation;
};

// The account's roster and the conversation store, by default; tests give their own.
ImPushTargets defaultPushTargets(Container &container);
inline const ValueProvider<ImPushTargets> imPushTargetsProvider{"imPushTargetsProvider", defaultPushTargets};

// Turns a pushed message into a roster change or a conversation sync.
class ImMsgHandler {
public:
    static constexpr int deviceOnlineType = 1000;
    static constexpr int deviceOfflineType = 1001;
    static constexpr int deviceKickOffType = 1002;

    // Texts (0) and files (1) sync their conversation; device events apply
    // only to a device of the signed-in account. Fails on a device that
    // cannot be read.
    static QFuture<void> handleMsg(Container &container, const CloudMsgData &message);
};

} // namespace kvr
