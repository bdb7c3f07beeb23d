/*
 * Answers which transfer modes a conversation offers, which one is chosen and whether its two
 * roads are open. Apart from the conversation's settings it stores nothing: the getters read the
 * container's notifiers afresh on each call. Changes in those notifiers, and the setters here,
 * raise signals that make QML read the getters again. A choice made through choose() is written to
 * the chat state and comes back to the screen through that notifier's signal.
 */
#include "home/chat/chat_transfer_modes.h"

#include "cloud/account/cloud_devices_notifier.h"
#include "cloud/account/user_provider.h"
#include "home/chat/own_device_trust.h"
#include "nearby/discovery/corvane_device.h"
#include "nearby/discovery/nearby_devices_notifier.h"

namespace kvr {

ChatTransferModes::ChatTransferModes(QObject *parent) : ChatTransferModes(Container::global(), parent) {}

ChatTransferModes::ChatTransferModes(Container &container, QObject *parent) : QObject(parent), m_container(container)
{
    // The chat state holds the modes of all conversations, so a change made for another key raises
    // this signal too.
    connect(&m_container.read(chatStateProvider), &NotifierBase::stateChanged, this,
            &ChatTransferModes::currentChanged);
    // Presence rests on three sources: devices near by, the sign-in and the account's roster. The
    // list's element type is spelled out so that pointers to the three notifiers convert to their
    // common base.
    for (NotifierBase *presence :
         std::initializer_list<NotifierBase *>{&m_container.read(nearbyDevicesProvider),
                                               &m_container.read(userProvider), &m_container.read(cloudDeviceProvider)})
        connect(presence, &NotifierBase::stateChanged, this, &ChatTransferModes::onlineChanged);
}

void ChatTransferModes::setIsCloudChat(bool cloud)
{
    if (cloud == m_isCloudChat)
        return;
    m_isCloudChat = cloud;
    emit modesChanged();
}

void ChatTransferModes::setIsAllDevices(bool all)
{
    if (all == m_isAllDevices)
        return;
    m_isAllDevices = all;
    emit modesChanged();
    // Presence is judged differently in the all-devices conversation, so the online properties
    // must be read again as well.
    emit onlineChanged();
}

void ChatTransferModes::setChatSearchKey(const QString &key)
{
    if (key == m_key)
        return;
    m_key = key;
    emit currentChanged();
}

void ChatTransferModes::setFingerprint(const QString &fingerprint)
{
    if (fingerprint == m_fingerprint)
        return;
    m_fingerprint = fingerprint;
    emit onlineChanged();
}

void ChatTransferModes::setDid(const QString &did)
{
    if (did == m_did)
        return;
    m_did = did;
    emit onlineChanged();
}

QList<TransferMode> ChatTransferModes::available() const
{
    // This test comes first, so a conversation outside the cloud gets local alone, even with the
    // all-devices flag set.
    if (!m_isCloudChat)
        return {TransferMode::local};
    if (m_isAllDevices)
        return {TransferMode::remote};
    return {TransferMode::autoMode, TransferMode::local, TransferMode::remote};
}

QList<Choice> ChatTransferModes::availableModes() const
{
    QList<Choice> modes;
    for (TransferMode mode : available())
        modes.append({modeName(mode), transferModeLabel(mode)});
    return modes;
}

TransferMode ChatTransferModes::current() const
{
    return m_container.read(chatStateProvider).getTargetChatState(m_key).tMode;
}

// Looks for the device by its fingerprint first, then by its did. With fingerprint A set but the
// device online under record B, the first test fails and the did leads to B.
bool ChatTransferModes::seenOnLan() const
{
    const auto &online = m_container.read(nearbyDevicesProvider).state().onlineFPs;
    if (!m_fingerprint.isEmpty() && online.contains(m_fingerprint))
        return true;
    // The row may show the roster's entry while the local network holds
    // the did under another record (over plain HTTP, say).
    const auto near = m_did.isEmpty() ? std::nullopt : m_container.read(nearbyDevicesProvider).getByDid(m_did);
    return near && online.contains(near->fingerprint);
}

bool ChatTransferModes::lanOnline() const
{
    if (m_isAllDevices)
        return !m_container.read(nearbyDevicesProvider).state().onlineFPs.isEmpty();
    // Being seen is not enough: ownDeviceOnLan() must also yield the device. lanPresence() reports
    // the gap between the two as "未验证".
    return seenOnLan() && ownDeviceOnLan(m_container, m_did).has_value();
}

QString ChatTransferModes::lanPresence() const
{
    if (lanOnline())
        return QStringLiteral("在线");
    return !m_isAllDevices && seenOnLan() ? QStringLiteral("未验证") : QStringLiteral("离线");
}

QString ChatTransferModes::lanHint() const
{
    if (!m_isCloudChat || m_isAllDevices || lanOnline())
        return QString();
    return ownDeviceLanHint(m_container, m_did);
}

bool ChatTransferModes::cloudOnline() const
{
    if (!m_container.read(userProvider).isLogined())
        return false;
    // Evaluated after the sign-in test, so a roster entry does not count while signed out.
    return m_isAllDevices || m_container.read(cloudDeviceProvider).getCloudDevice(m_did).has_value();
}

QString ChatTransferModes::cloudPresence() const
{
    if (!m_container.read(userProvider).isLogined())
        return QStringLiteral("未登录");
    return cloudOnline() ? QStringLiteral("在线") : QStringLiteral("离线");
}

void ChatTransferModes::choose(const QString &mode)
{
    const auto chosen = modeFromName(mode);
    if (!chosen || m_key.isEmpty())
        return;
    // No signal is raised here; the constructor's connection to the chat state does that once the
    // state changes.
    m_container.read(chatStateProvider).setTargetChatState(m_key, ChatState{*chosen});
}

QString ChatTransferModes::modeName(TransferMode mode)
{
    switch (mode) {
    case TransferMode::local: return QStringLiteral("local");
    case TransferMode::remote: return QStringLiteral("remote");
    case TransferMode::autoMode: break;
    }
    return QStringLiteral("auto");
}

std::optional<TransferMode> ChatTransferModes::modeFromName(const QString &name)
{
    // Compares against modeName(), which keeps the two directions in step. The match is exact:
    // "Local" gives no mode.
    for (TransferMode mode : {TransferMode::autoMode, TransferMode::local, TransferMode::remote})
        if (modeName(mode) == name)
            return mode;
    return std::nullopt;
}

} // namespace kvr
