/*
 * Does the manual connect as application-wide state: the notifier's bool is true from sending a
 * request until its reply or failure. connectTo() validates first, then sets the state, shows the
 * busy text and sends this device's record. Both continuations set the state back to false before
 * they show a toast, which lets a new attempt start.
 */
#include "home/connections/input_connect_notifier.h"

#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "core/util/validation.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/multicast_service.h"

namespace kvr {

static const Logger log("InputConnect");

QString InputConnectNotifier::ipPrefix(const QString &ip)
{
    const qsizetype dot = ip.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : ip.left(dot + 1);
}

QVariantMap InputConnectNotifier::prefill() const
{
    const Device &own = container().read(deviceFullInfoProvider).state();
    return {{QStringLiteral("ip"), ipPrefix(own.ip)}, {QStringLiteral("port"), QString::number(own.port)}};
}

void InputConnectNotifier::connectTo(const QString &ip, const QString &port, bool https)
{
    auto &overlay = container().read(overlayProvider);
    // The first fault ends the call, so a wrong port is reported only once the address is
    // accepted.
    const ValidateResult ipCheck = checkIP(ip);
    if (!ipCheck.valid) {
        overlay.showToast(ipCheck.message);
        return;
    }
    const ValidateResult portCheck = checkPort(port);
    if (!portCheck.valid) {
        overlay.showToast(portCheck.message);
        return;
    }
    // The state doubles as the lock against a second request; it is tested after the input checks,
    // so faulty input gets its toast even while a request runs.
    if (state())
        return; // the earlier request still runs
    setState(true);
    overlay.showBusy(QStringLiteral("连接中..."));
    const Device own = container().read(deviceFullInfoProvider).state();
    container()
        .read(multicastProvider)
        ->connect(own, https, ip, port.toInt())
        .then(this,
              [this](const ConnectDto &reply) {
                  setState(false);
                  container().read(overlayProvider).showToast(QStringLiteral("成功连接到设备：") + reply.device.alias);
                  emit connected();
              })
        .onFailed(this, [this](const std::exception &e) {
            setState(false);
            log.warning(QStringLiteral("Connect by address failed"), QString::fromUtf8(e.what()));
            container().read(overlayProvider).showToast(QStringLiteral("连接出现异常：") + errorText(e));
        });
}

} // namespace kvr
