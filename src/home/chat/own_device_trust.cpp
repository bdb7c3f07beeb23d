#include "home/chat/own_device_trust.h"

#include "cloud/account/cloud_devices_notifier.h"
#include "cloud/account/user_provider.h"
#include "core/i18n/translations.h"
#include "core/navigation/navigator.h"
#include "core/state/container.h"
#include "home/desktop/pc_ui_state_notifier.h"
#include "nearby/discovery/corvane_device.h"
#include "nearby/discovery/own_device_conflicts.h"
#include "nearby/discovery/own_device_pins.h"

#include <QStringList>
#include <QVariantMap>

namespace kvr {

namespace {

const QString kGroup = QStringLiteral("ownDeviceTrust");

QString text(const QString &base) { return t().text(kGroup, base); }

} // namespace

OwnDeviceTrust::OwnDeviceTrust(QObject *parent) : OwnDeviceTrust(Container::global(), parent) {}

OwnDeviceTrust::OwnDeviceTrust(Container &container, QObject *parent) : QObject(parent), m_container(container)
{
    for (NotifierBase *source : std::initializer_list<NotifierBase *>{
             &container.read(ownDevicePinsProvider), &container.read(ownDeviceConflictsProvider),
             &container.read(cloudDeviceProvider), &container.read(userProvider)})
        connect(source, &NotifierBase::stateChanged, this, &OwnDeviceTrust::changed);
}

void OwnDeviceTrust::setDevice(const Device &device)
{
    if (device == m_device)
        return;
    m_device = device;
    emit deviceChanged();
    emit changed();
}

bool OwnDeviceTrust::verified() const { return ownDeviceCertificate(m_container, m_device.did).has_value(); }

QString OwnDeviceTrust::certificate() const
{
    return fingerprintStart(ownDeviceCertificate(m_container, m_device.did).value_or(QString()));
}

QString OwnDeviceTrust::statusText() const
{
    return verified() ? text(QStringLiteral("已验证 · 证书 %1")).arg(certificate()) : text(QStringLiteral("未验证"));
}

bool OwnDeviceTrust::forgettable() const
{
    const auto pin = m_container.read(ownDevicePinsProvider).pinFor(did());
    return pin && ownDeviceCertificate(m_container, m_device.did) == pin;
}

QList<OwnDeviceClaimant> OwnDeviceTrust::claimants() const
{
    QList<OwnDeviceClaimant> list;
    for (const Device &d : m_container.read(ownDeviceConflictsProvider).claimantsOf(did()))
        list.append({claimantAddress(d), fingerprintStart(d.fingerprint), d});
    return list;
}

QString OwnDeviceTrust::conflictText() const
{
    const qsizetype count = m_container.read(ownDeviceConflictsProvider).claimantsOf(did()).size();
    if (count == 0)
        return {};
    return text(QStringLiteral(
                    "%1 台设备以不同的证书自称是此设备。在你确认之前，它们都不被当作你的设备。哪一台是你的？"))
        .arg(count);
}

void OwnDeviceTrust::forget()
{
    if (!forgettable())
        return;
    const QVariantMap args{
        {QStringLiteral("title"), text(QStringLiteral("忘记此设备的证书？"))},
        {QStringLiteral("text"),
         text(QStringLiteral("证书 %1 将不再证明此设备。忘记后，此设备需在局域网内重新验证。")).arg(certificate())},
        {QStringLiteral("confirmLabel"), text(QStringLiteral("忘记"))},
        {QStringLiteral("destructive"), true}};
    const QString forgotten = did();
    Container *c = &m_container;
    m_container.read(navigatorProvider)
        .showDialog(QStringLiteral("ConfirmDialog"), args)
        .then(this, [c, forgotten](const QVariant &answer) {
            if (!answer.toBool() || !c->read(ownDevicePinsProvider).forget(forgotten))
                return;
            // The open conversation goes on with the row as it shows the device now.
            auto &selection = c->read(pcUIStateProvider);
            const auto &shown = selection.state().currentChatDevice;
            if (const auto now = getCorvaneDevice(*c, forgotten); now && shown && shown->did == forgotten)
                selection.setCurrentChatDevice(*now);
        });
}

void OwnDeviceTrust::choose(const OwnDeviceClaimant &claimant)
{
    if (claimant.device.did != m_device.did)
        return;
    const QVariantMap args{{QStringLiteral("title"), text(QStringLiteral("这是你的设备吗？"))},
                           {QStringLiteral("text"),
                            text(QStringLiteral("%1，证书 %2。以其他证书自称是此设备的，将被当作陌生设备。"))
                                .arg(claimant.address, claimant.certificate)},
                           {QStringLiteral("confirmLabel"), text(QStringLiteral("是我的设备"))}};
    Container *c = &m_container;
    m_container.read(navigatorProvider)
        .showDialog(QStringLiteral("ConfirmDialog"), args)
        .then(this, [c, device = claimant.device](const QVariant &answer) {
            if (answer.toBool())
                c->read(ownDevicePinsProvider).choose(device);
        });
}

} // namespace kvr
