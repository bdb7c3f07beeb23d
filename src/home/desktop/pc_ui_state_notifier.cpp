#include "home/desktop/pc_ui_state_notifier.h"

#include "core/logging/logger.h"

namespace kvr {

namespace {
const Logger log("PCUIStateNotifier");
}

void PCUIStateNotifier::setCurrentChatDevice(const Device &device)
{
    setState(PCUIState{device, std::nullopt, false, state().currentTab});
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
    setCurrentUserPan(userPanInfo.isEmpty() ? std::nullopt : std::optional(userPanInfo));
}

void PCUIStateNotifier::setCurrentUserPan() { setCurrentUserPan(state().userPanInfo); }

PCUIState PCUIStateNotifier::build()
{
    auto &tab = container().read(homeTabProvider);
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
