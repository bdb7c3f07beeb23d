/*
 * Keeps the desktop selection: a chat device, a drive or the file helper, together with the
 * current tab. Every selecting method publishes a whole new state, so choosing one clears the
 * others while the tab is carried over. Two subscriptions keep it up to date, one to the nearby
 * list and one to the application's tab.
 */
#include "home/desktop/pc_ui_state_notifier.h"

#include "core/logging/logger.h"
#include "nearby/discovery/nearby_devices_notifier.h"

namespace kvr {

namespace {
const Logger log("PCUIStateNotifier");
}

void PCUIStateNotifier::setCurrentChatDevice(const Device &device)
{
    followDevices();
    setState(PCUIState{device, std::nullopt, false, state().currentTab});
}

void PCUIStateNotifier::followDevices()
{
    // The open conversation's device follows the nearby list: a peer that
    // restarts on another port or scheme is reached where it serves now.
    if (m_followsDevices)
        return;
    // Set once, since a second connection would run the handler twice for each change.
    m_followsDevices = true;
    auto &nearby = container().read(nearbyDevicesProvider);
    connect(&nearby, &NotifierBase::stateChanged, this, [this, &nearby] {
        const auto &shown = state().currentChatDevice;
        if (!shown)
            return;
        const Device now = nearby.currentRecord(*shown);
        // Only the fields that say where the peer is reached count; a change of alias alone
        // publishes nothing.
        if (now.ip == shown->ip && now.port == shown->port && now.https == shown->https && now.allIps == shown->allIps)
            return;
        PCUIState next = state();
        next.currentChatDevice = now;
        setState(std::move(next));
    });
}

void PCUIStateNotifier::selectFileHelper()
{
    setState(PCUIState{std::nullopt, std::nullopt, true, state().currentTab});
}

void PCUIStateNotifier::setCurrentUserPan(const std::optional<UserPanInfo> &userPanInfo)
{
    setState(PCUIState{std::nullopt, userPanInfo, false, state().currentTab});
}

void PCUIStateNotifier::setCurrentUserPan(const UserPanInfo &userPanInfo)
{
    // An empty record stands for no drive and clears the selection.
    setCurrentUserPan(userPanInfo.isEmpty() ? std::nullopt : std::optional(userPanInfo));
}

// Publishes the selected drive again; without one, no selection remains.
void PCUIStateNotifier::setCurrentUserPan() { setCurrentUserPan(state().userPanInfo); }

PCUIState PCUIStateNotifier::build()
{
    auto &tab = container().read(homeTabProvider);
    // build() may run again, and the flag keeps the tab connection single.
    if (!m_followsTab) {
        m_followsTab = true;
        connect(&tab, &NotifierBase::stateChanged, this, [this, &tab] {
            PCUIState next = state();
            next.currentTab = tab.state();
            setState(std::move(next));
        });
    }
    PCUIState first;
    first.currentTab = tab.state();
    return first;
}

void PCUIStateNotifier::setCurrentTab(HomeTab tab)
{
    // Writes the application's tab only; currentTab follows through the connection made in
    // build().
    container().read(homeTabProvider).dispatch(SetHomeTabAction{tab});
}

void PCUIStateNotifier::setCurrentTab(const QString &tab)
{
    if (const auto value = enumFromName<HomeTab>(tab))
        setCurrentTab(*value);
    else
        log.warning(QStringLiteral("setCurrentTab: unknown tab ") + tab);
}

} // namespace kvr
