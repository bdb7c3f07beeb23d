#include "home/desktop/pc_ui_state_notifier.h"

#include "core/logging/logger.h"

#include <QJsonObject>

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

void PCUIStateNotifier::setCurrentUserPan(const QVariant &userPanInfo)
{
    if (!userPanInfo.isValid()) {
        setCurrentUserPan(state().userPanInfo);
        return;
    }
    if (userPanInfo.isNull()) {
        setCurrentUserPan(std::nullopt);
        return;
    }
    try {
        setCurrentUserPan(fromJson<UserPanInfo>(QJsonObject::fromVariantMap(userPanInfo.toMap())));
    } catch (const Error &e) {
        log.warning(QStringLiteral("setCurrentUserPan: not a drive"), e.message());
    }
}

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
