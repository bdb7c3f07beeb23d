/*
 * Words how one of the account's devices stands on the local network. The standing and the
 * certificate are looked up in the container at each call and nothing is cached, so the getters of
 * OwnDeviceTrust are right as soon as QML reads them again. What makes QML read again is the
 * changed signal, raised when one of three container notifiers changes or another device is set.
 * The hint comes from the same free function that code without an OwnDeviceTrust can call.
 */
#include "home/chat/own_device_trust.h"

#include "cloud/account/cloud_devices_notifier.h"
#include "cloud/account/user_provider.h"
#include "core/i18n/translations.h"
#include "core/state/container.h"
#include "nearby/discovery/corvane_device.h"
#include "nearby/discovery/nearby_devices_notifier.h"

namespace kvr {

namespace {

const QString kGroup = QStringLiteral("ownDeviceTrust");

QString text(const QString &base) { return t().text(kGroup, base); }

} // namespace

namespace {

// Where what the person sends goes while the device is seen unproven: to
// its address by their choice of the local network, never by itself.
QString replyRoad(Container &container, const QString &did)
{
    // Empty when the device is not seen unproven, so the caller's sentence then stands without an
    // addition.
    const auto seen = ownDeviceSeenUnproven(container, did);
    if (!seen)
        return {};
    // Begins with a full stop because it is appended to a hint that ends without one.
    return text(QStringLiteral("。以「局域网」方式发送会发往 %1（未验证），「自动」方式经广域网发送")).arg(seen->ip);
}

} // namespace

QString ownDeviceLanHint(Container &container, const QString &did)
{
    switch (ownDeviceStanding(container, did)) {
    case OwnDeviceStanding::noCertificate:
        return text(
            QStringLiteral("账号中没有此设备的证书，局域网无法验证它：在该设备上更新青禾渡并重新登录后即可验证"));
    case OwnDeviceStanding::plainHttp:
        return text(QStringLiteral("此设备关闭了「加密」，局域网无法验证它：在该设备的设置中打开「加密」后即可验证")) +
            replyRoad(container, did);
    case OwnDeviceStanding::otherCertificate:
        return text(QStringLiteral("局域网上自称此设备的设备没有出示账号为它登记的证书，不被当作你的设备。若此设备刚重"
                                   "置了证书，它重新登录后即可验证"));
    case OwnDeviceStanding::unproven:
        return text(QStringLiteral("此设备尚未在局域网上证明账号为它登记的证书：请确认本机能连接到它（同一网络，防火墙"
                                   "放行它的端口）")) +
            replyRoad(container, did);
    // These have no hint. Naming them instead of using a default lets the compiler point out a
    // standing added later.
    case OwnDeviceStanding::notOwn:
    case OwnDeviceStanding::proven:
    case OwnDeviceStanding::unseen: break;
    }
    return {};
}

QString groupedFingerprint(const QString &fingerprint)
{
    const QString whole = fingerprint.trimmed().toUpper();
    QStringList groups;
    // The last group may be shorter: "ab12cd" becomes "AB12 CD", and an empty fingerprint gives an
    // empty string.
    for (qsizetype at = 0; at < whole.size(); at += 4)
        groups << whole.mid(at, 4);
    return groups.join(QLatin1Char(' '));
}

OwnDeviceTrust::OwnDeviceTrust(QObject *parent) : OwnDeviceTrust(Container::global(), parent) {}

OwnDeviceTrust::OwnDeviceTrust(Container &container, QObject *parent) : QObject(parent), m_container(container)
{
    // The standing is derived from all of these, so a change in any of them is passed on without
    // checking whether the shown texts differ.
    for (NotifierBase *source :
         std::initializer_list<NotifierBase *>{&container.read(nearbyDevicesProvider),
                                               &container.read(cloudDeviceProvider), &container.read(userProvider)})
        connect(source, &NotifierBase::stateChanged, this, &OwnDeviceTrust::changed);
}

void OwnDeviceTrust::setDevice(const Device &device)
{
    // Setting an equal device again emits nothing, so QML does not evaluate its bindings for no
    // reason.
    if (device == m_device)
        return;
    m_device = device;
    emit deviceChanged();
    // The other properties are computed from the device and notify through this signal, so it must
    // follow the assignment too.
    emit changed();
}

bool OwnDeviceTrust::registered() const { return ownDeviceCertificate(m_container, m_device.did).has_value(); }

QString OwnDeviceTrust::certificate() const
{
    return groupedFingerprint(ownDeviceCertificate(m_container, m_device.did).value_or(QString()));
}

bool OwnDeviceTrust::proven() const { return ownDeviceStanding(m_container, did()) == OwnDeviceStanding::proven; }

QString OwnDeviceTrust::statusText() const
{
    switch (ownDeviceStanding(m_container, did())) {
    case OwnDeviceStanding::proven: return text(QStringLiteral("已验证：此设备在局域网上证明了这张证书"));
    case OwnDeviceStanding::noCertificate: return text(QStringLiteral("未验证：账号中没有此设备的证书"));
    case OwnDeviceStanding::unseen: return text(QStringLiteral("未验证：此设备现在不在局域网上"));
    // These share the bare "未验证" below; apart from notOwn, hint() gives the reason.
    case OwnDeviceStanding::notOwn:
    case OwnDeviceStanding::plainHttp:
    case OwnDeviceStanding::otherCertificate:
    case OwnDeviceStanding::unproven: break;
    }
    return text(QStringLiteral("未验证"));
}

QString OwnDeviceTrust::hint() const { return ownDeviceLanHint(m_container, did()); }

} // namespace kvr
