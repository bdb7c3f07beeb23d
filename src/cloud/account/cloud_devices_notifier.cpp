/*
 * Keeps the signed-in account's device list as one published state, which changes replace through
 * setState. Cloud answers pass through rosterOf, which drops this device, while online, offline
 * and kick-off events edit the current list without asking the cloud. A second, rate-limited read
 * shares one running request among its callers through promises. Continuations given `this` as
 * context run on this object's thread and are dropped once it is destroyed.
 */
#include "cloud/account/cloud_devices_notifier.h"

#include "cloud/account/user_provider.h"
#include "cloud/api/kvr_api.h"
#include "cloud/im/im_msg_provider.h"
#include "cloud/im/im_utils.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/identity/own_device.h"
#include "core/util/monotonic_clock.h"

namespace kvr {

static const kvr::Logger log("cloudDeviceProvider");

QString CloudDevicesNotifier::ownDid() const
{
    return container().read(ownDeviceProvider).state().did.value_or(QString());
}

QFuture<void> CloudDevicesNotifier::fetchUserDevices()
{
    return KvrApi::getUserDevices()
        .then(this,
              [this](const Resp &resp) -> QFuture<void> {
                  if (!resp.isSuccess()) {
                      setState({});
                      return QtFuture::makeReadyFuture();
                  }
                  const QString own = ownDid();
                  const QList<CloudDevice> roster = rosterOf(resp);
                  setState(roster);
                  // Then each conversation with a listed device, one after the
                  // other, over the roster as published here.
                  QFuture<void> chain = QtFuture::makeReadyFuture();
                  // Each pass hangs the next refresh on the previous future, so the requests run
                  // one at a time. With an empty roster the ready future is returned as it is. An
                  // exception from one refresh skips the remaining ones and reaches the caller.
                  for (const CloudDevice &device : roster) {
                      const QString key = ImUtils::generateConversationKey(own, device.did);
                      // The unwrap makes the next step wait for the refresh itself, not just for
                      // its start; the last step drops the answer, so the chain stays a
                      // QFuture<void>.
                      chain =
                          chain
                              .then(this,
                                    [this, key] { return container().read(imMsgProvider).refreshCloudMsgList(key); })
                              .unwrap()
                              .then([](const Resp &) {});
                  }
                  return chain;
              })
        .unwrap();
}

QList<CloudDevice> CloudDevicesNotifier::rosterOf(const Resp &resp) const
{
    const QString own = ownDid();
    QList<CloudDevice> roster = resp.dataAs<QList<CloudDevice>>();
    // With own did A, an answer of A, B, C becomes B, C.
    roster.removeIf([&own](const CloudDevice &d) { return d.did == own; });
    return roster;
}

std::optional<QFuture<void>> CloudDevicesNotifier::rereadForUnnamedCertificate()
{
    auto &user = container().read(userProvider);
    // While a read runs, the sign-in and interval checks are skipped and the caller just joins the
    // waiters.
    if (!m_rereading) {
        // The interval counts from the start of the latest read, so a failed one uses it up too.
        // At 30 s, a read started at 100000 ms refuses a new one at 129999 and allows it at
        // 130000.
        const qint64 now = monotonicMs();
        if (!user.isLogined() || (m_rereadAt && now - *m_rereadAt < rereadInterval.count()))
            return std::nullopt;
        m_rereading = true;
        m_rereadAt = now;
        log.info(QStringLiteral("A device of the account shows a certificate the roster does not name: the roster is "
                                "read again"));
        // Remembered so that an answer arriving after a switch of account can't publish the former
        // account's devices.
        const qint64 userId = user.getUserId();
        KvrApi::getUserDevices()
            .then(this,
                  [this, userId](const Resp &resp) {
                      // Still the account that asked; a failure keeps what is known.
                      auto &now = container().read(userProvider);
                      if (resp.isSuccess() && now.isLogined() && now.getUserId() == userId)
                          setState(rosterOf(resp));
                  })
            .onFailed(this,
                      [](const std::exception &e) {
                          // Handling the failure here lets the next step run as after a success;
                          // otherwise m_rereading would stay set and the waiters would never
                          // finish.
                          log.warning(QStringLiteral("Reading the roster again failed"), QString::fromUtf8(e.what()));
                      })
            .then(this, [this] {
                m_rereading = false;
                // The member is emptied before any waiter finishes, so a caller that comes back
                // from a continuation joins a fresh list, not the one being walked.
                for (const auto &waiter : std::exchange(m_rereadWaiters, {}))
                    waiter->finish();
            });
    }
    // Each caller holds a record waiting: records under the account's ids
    // come in as fast as others send them.
    if (m_rereadWaiters.size() >= kMaxRereadWaiters)
        return std::nullopt;
    // QPromise can only be moved, so a shared pointer lets the list hold it.
    auto waiter = std::make_shared<QPromise<void>>();
    waiter->start();
    m_rereadWaiters << waiter;
    return waiter->future();
}

void CloudDevicesNotifier::setDeviceOnline(const CloudDevice &device)
{
    log.info(QStringLiteral("device online: ") + device.did);
    // With B, C, D listed, C coming online gives C, B, D, with C's new data.
    QList<CloudDevice> next{device};
    for (const CloudDevice &d : state()) {
        if (d.did != device.did)
            next.append(d);
    }
    setState(next);
}

void CloudDevicesNotifier::setDeviceOffline(const QString &did)
{
    log.info(QStringLiteral("device offline: ") + did);
    removeDevice(did);
}

QFuture<void> CloudDevicesNotifier::setDeviceKickOff(const QString &did)
{
    log.info(QStringLiteral("device kickOff: ") + did);
    if (did != ownDid()) {
        setDeviceOffline(did);
        return QtFuture::makeReadyFuture();
    }
    log.info(QStringLiteral("current device is kickoff"));
    // The alert waits for the logout to complete, and the step after it gets the dialog's answer
    // through the unwrap.
    return container()
        .read(userProvider)
        .logout()
        .then(this,
              [this] {
                  return container()
                      .read(navigatorProvider)
                      .showDialog(QStringLiteral("SessionAlertDialog"),
                                  {{QStringLiteral("text"), QStringLiteral("设备被踢出，已退出登录")},
                                   {QStringLiteral("cancelLabel"), QStringLiteral("我知道了")},
                                   {QStringLiteral("confirmLabel"), QStringLiteral("重新登录")}});
              })
        .unwrap()
        .then(this, [this](const QVariant &again) {
            // An answer that doesn't convert to true, an invalid QVariant included, leaves the
            // user signed out on the current page.
            if (again.toBool())
                container().read(navigatorProvider).push(QStringLiteral("LoginPage"));
        });
}

void CloudDevicesNotifier::removeDevice(const QString &did)
{
    QList<CloudDevice> next = state();
    next.removeIf([&did](const CloudDevice &d) { return d.did == did; });
    setState(next);
}

void CloudDevicesNotifier::clear() { setState({}); }

std::optional<CloudDevice> CloudDevicesNotifier::getCloudDevice(const std::optional<QString> &did) const
{
    if (!did)
        return std::nullopt;
    for (const CloudDevice &d : state()) {
        if (d.did == *did)
            return d;
    }
    return std::nullopt;
}

bool CloudDevicesNotifier::isMyDevice(const Device &device) const
{
    // An empty did is refused before the look-up, so it can't match an entry that has none either.
    if (!device.did || device.did->isEmpty() || !container().read(userProvider).isLogined())
        return false;
    return getCloudDevice(device.did).has_value();
}

} // namespace kvr
