#pragma once

#include "model/record/record.h"
#include "core/state/container.h"
#include "core/state/typed_state.h"
#include "model/drive/user_pan_info.h"
#include "home/desktop/home_tab_notifier.h"
#include "model/nearby/device.h"

#include <optional>

namespace kvr {

// What the desktop layout has selected: at most one of a device's
// conversation (the device where the nearby list has it now), a drive's page
// or the all-devices file-helper conversation,
// and the page shown by the home page (as homeTabProvider, its one owner, has it).
// QML reads it as `pcUiState`: the device as a `deviceRecord` (an empty one,
// and hasCurrentChatDevice false, when none is selected), the drive as a
// `driveRecord` (the empty one when none is selected).
struct PCUIState {
    Q_GADGET
    Q_PROPERTY(bool hasCurrentChatDevice READ hasCurrentChatDevice CONSTANT)
    Q_PROPERTY(kvr::Device currentChatDevice READ currentChatDeviceValue CONSTANT)
    Q_PROPERTY(kvr::UserPanInfo userPanInfo READ userPanInfoValue CONSTANT)
    Q_PROPERTY(bool isFileHelperSelected MEMBER isFileHelperSelected CONSTANT)
    Q_PROPERTY(QString currentTab READ currentTabName CONSTANT)
public:
    std::optional<Device> currentChatDevice;
    std::optional<UserPanInfo> userPanInfo;
    bool isFileHelperSelected = true;
    HomeTab currentTab = HomeTab::connections;

    bool operator==(const PCUIState &) const = default;

    bool hasCurrentChatDevice() const { return currentChatDevice.has_value(); }
    Device currentChatDeviceValue() const { return currentChatDevice.value_or(Device{}); }
    UserPanInfo userPanInfoValue() const { return userPanInfo.value_or(UserPanInfo{}); }
    QString currentTabName() const { return enumName(currentTab); }
};
KVR_RECORD(PCUIState, (currentChatDevice, userPanInfo, isFileHelperSelected, currentTab))

// The desktop selection. Each operation publishes a whole new PCUIState.
class PCUIStateNotifier : public KVR_TYPED_NOTIFIER(PCUIState) {
    Q_OBJECT
    Q_PROPERTY(kvr::PCUIState state READ state NOTIFY stateChanged)
public:
    Q_INVOKABLE void setCurrentChatDevice(const kvr::Device &device);

    Q_INVOKABLE void selectFileHelper();

    // Selects the drive, or nothing at all when there is none.
    void setCurrentUserPan(const std::optional<UserPanInfo> &userPanInfo);
    // QML: a drive selects that drive, the empty record selects no drive, no
    // argument keeps the current drive; the device and the file helper are
    // cleared in every case.
    Q_INVOKABLE void setCurrentUserPan(const kvr::UserPanInfo &userPanInfo);
    Q_INVOKABLE void setCurrentUserPan();

    // Sets homeTabProvider's tab; the selection shows every change of it.
    void setCurrentTab(HomeTab tab);
    // QML: the tab's name ("connections", "fileManager", ...).
    Q_INVOKABLE void setCurrentTab(const QString &tab);

protected:
    PCUIState build() override;

private:
    // From the first device selected on, the selected device follows the
    // nearby list's record of it.
    void followDevices();
    bool m_followsTab = false;
    bool m_followsDevices = false;
};

inline const NotifierProvider<PCUIStateNotifier> pcUIStateProvider{"pcUIStateProvider"};

} // namespace kvr
