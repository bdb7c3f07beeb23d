/*
 * Connects to a peer whose address and port the user typed. connectTo() checks both texts, raises
 * the connecting flag and the busy overlay, then sends this device's record through the multicast
 * service. The reply or the failure comes back later as a continuation on this object, and both
 * ways lower the flag and the overlay before a toast tells the outcome. The container supplies the
 * services, so the form itself keeps only the flag and its overlay.
 */
#include "home/connections/input_connect_form.h"

#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "core/state/container.h"
#include "core/util/validation.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/multicast_service.h"

namespace kvr {

static const Logger log("InputConnect");

InputConnectForm::InputConnectForm(QObject *parent) : InputConnectForm(Container::global(), parent) {}

InputConnectForm::InputConnectForm(Container &container, QObject *parent)
    : QObject(parent), m_container(container), m_busy(container)
{}

QString InputConnectForm::ipPrefix(const QString &ip)
{
    const qsizetype dot = ip.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : ip.left(dot + 1);
}

QVariantMap InputConnectForm::prefill() const
{
    const Device &own = m_container.read(deviceFullInfoProvider).state();
    return {{QStringLiteral("ip"), ipPrefix(own.ip)}, {QStringLiteral("port"), QString::number(own.port)}};
}

void InputConnectForm::setConnecting(bool connecting)
{
    // Returning early keeps connectingChanged() to real changes of the flag.
    if (connecting == m_connecting)
        return;
    m_connecting = connecting;
    emit connectingChanged();
}

void InputConnectForm::connectTo(const QString &ip, const QString &port, bool https)
{
    auto &overlay = m_container.read(overlayProvider);
    const ValidateResult ipCheck = checkIP(ip);
    if (!ipCheck.valid) {
        overlay.showToast(ipCheck.message);
        return;
    }
    // toInt() further down gives 0 for a text that is no number, so the port has to pass this
    // check first.
    const ValidateResult portCheck = checkPort(port);
    if (!portCheck.valid) {
        overlay.showToast(portCheck.message);
        return;
    }
    if (m_connecting)
        return; // the earlier request still runs
    setConnecting(true);
    m_busy.show(QStringLiteral("连接中..."));
    const Device own = m_container.read(deviceFullInfoProvider).state();
    // Continued on this form: once the dialog has closed, its answer shows nothing.
    m_container.read(multicastProvider)
        ->connect(own, https, ip, port.toInt())
        .then(this,
              [this](const ConnectDto &reply) {
                  setConnecting(false);
                  m_busy.hide();
                  m_container.read(overlayProvider).showToast(QStringLiteral("成功连接到设备：") + reply.device.alias);
                  emit connected();
              })
        .onFailed(this, [this](const std::exception &e) {
            // This handler also receives an exception thrown by the success handler above, so the
            // flag and overlay are reset here again.
            setConnecting(false);
            m_busy.hide();
            log.warning(QStringLiteral("Connect by address failed"), QString::fromUtf8(e.what()));
            m_container.read(overlayProvider).showToast(QStringLiteral("连接出现异常：") + errorText(e));
        });
}

} // namespace kvr
