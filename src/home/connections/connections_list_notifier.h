#pragma once

#include "model/record/record.h"
#include "core/state/container.h"
#include "core/state/typed_state.h"
#include "home/common/menu_entry.h"
#include "model/nearby/device.h"

namespace kvr {

// One device row of the connections list, ready to draw (QML: `deviceRow`;
// the device as its record map).
struct DeviceRowView {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT)
    Q_PROPERTY(kvr::Device device MEMBER device CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT)
    Q_PROPERTY(QString stateText MEMBER stateText CONSTANT)
    Q_PROPERTY(QString stateColor MEMBER stateColor CONSTANT)
    Q_PROPERTY(QString unverified MEMBER unverified CONSTANT)
    Q_PROPERTY(bool own MEMBER own CONSTANT)
    Q_PROPERTY(bool clipboardSync MEMBER clipboardSync CONSTANT)
    Q_PROPERTY(QString clipboardSyncText MEMBER clipboardSyncText CONSTANT)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT)
    Q_PROPERTY(QList<kvr::MenuEntry> menu MEMBER menu CONSTANT)
public:
    QString key;   // stable while the device is listed
    Device device; // the device the row shows; taps and menus act on it
    QString title;
    QString subtitle;  // the last-message line
    QString stateText; // "在线", "连接待确认" or "离线"
    QString stateColor;
    // "未验证" while the device shows where nothing proves it to be the
    // device this one knows (or, for one of the account's devices, where it
    // does not prove the certificate the account names); else empty.
    QString unverified;
    bool own = false; // one of the account's devices
    bool clipboardSync = false;
    // How clipboard sync with the device stands: "剪贴板自动同步中", or paused
    // while the device is not verified where it is listed; empty when it is off.
    QString clipboardSyncText;
    bool selected = false;
    QString icon;          // image URL, empty for the generic device picture
    QList<MenuEntry> menu; // context-menu entries, in order

    bool operator==(const DeviceRowView &) const = default;
};
KVR_RECORD(DeviceRowView,
           (key, device, title, subtitle, stateText, stateColor, unverified, own, clipboardSync, clipboardSyncText,
            selected, icon, menu))

// The sections of the connections tab.
struct ConnectionsListState {
    bool showMyDevices = false; // signed in
    bool fileHelperSelected = false;
    QString fileHelperStateText;
    QString fileHelperStateColor;
    QString fileHelperSubtitle;
    QList<DeviceRowView> myDevices;
    QList<DeviceRowView> outsideDevices;

    bool operator==(const ConnectionsListState &) const = default;
};
KVR_RECORD(ConnectionsListState,
           (showMyDevices, fileHelperSelected, fileHelperStateText, fileHelperStateColor, fileHelperSubtitle, myDevices,
            outsideDevices))

// The connections list as a view of the nearby devices, the session, the
// roster, this device and the desktop selection; rebuilt when any of them
// publishes.
class ConnectionsListNotifier : public Notifier<ConnectionsListState> {
    Q_OBJECT
public:
    // The row with this key, if it is listed.
    std::optional<DeviceRowView> row(const QString &key) const;

    // Material 500 shades of the row states.
    static constexpr const char *kGreen = "#4CAF50";
    static constexpr const char *kYellow = "#FFEB3B";
    static constexpr const char *kGrey = "#9E9E9E";

protected:
    ConnectionsListState build() override;

private:
    DeviceRowView makeRow(const QString &key, const Device &device, bool own) const;
};

inline const NotifierProvider<ConnectionsListNotifier> connectionsListProvider{"connectionsListProvider"};

} // namespace kvr
