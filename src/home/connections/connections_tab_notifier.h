#pragma once

#include "model/record/record.h"
#include "core/state/container.h"
#include "core/state/typed_state.h"
#include "home/common/menu_entry.h"
#include "model/nearby/device.h"

#include <QFuture>

namespace kvr {

// QML reads it as `connectionsTabState`.
struct ConnectionsTabState {
    Q_GADGET
    Q_PROPERTY(QString scanStatus MEMBER scanStatus CONSTANT)
    Q_PROPERTY(bool refreshing MEMBER refreshing CONSTANT)
    Q_PROPERTY(QString lastRefresh MEMBER lastRefresh CONSTANT)
public:
    // The text the pull-to-refresh header shows while a refresh runs.
    QString scanStatus = QStringLiteral("搜索附近设备...");
    bool refreshing = false;
    // The time of the last finished refresh ("HH:mm"), empty before the first.
    QString lastRefresh;

    bool operator==(const ConnectionsTabState &) const = default;
};
KVR_RECORD(ConnectionsTabState, (scanStatus, refreshing, lastRefresh))

// The operations of the connections tab: the first discovery, the rescan of
// pull-to-refresh and of the header's refresh action, the "+" menu and the
// device rows' context menus (QML singleton `ConnectionsTabActions`).
class ConnectionsTabNotifier : public KVR_TYPED_NOTIFIER(ConnectionsTabState) {
    Q_OBJECT
    Q_PROPERTY(kvr::ConnectionsTabState state READ state NOTIFY stateChanged)
    // The "+" menu, in order.
    Q_PROPERTY(QList<kvr::MenuEntry> mainMenus READ mainMenuEntries CONSTANT)
public:
    static QList<MenuEntry> mainMenus();
    QList<MenuEntry> mainMenuEntries() const { return mainMenus(); }

    // Starts discovery when the tab is first shown; later calls do nothing.
    Q_INVOKABLE void init();
    // Runs one refresh unless one is running (the session, then the scan);
    // refreshFinished() follows.
    Q_INVOKABLE void refresh();
    // Forgets who is online, announces this device, starts the subnet scan
    // and probes each known device in turn, marking those that answer online.
    QFuture<void> scan();

    // A "+" menu entry chosen by its id.
    Q_INVOKABLE void chooseMainMenu(const QString &id);
    // A tapped device row, by its key: the desktop selection shows that
    // device's conversation; an own device's cloud conversation is then
    // brought up to date.
    Q_INVOKABLE void chooseRow(const QString &rowKey);
    // A device row's context-menu entry by its id, for the row listed under `rowKey`.
    Q_INVOKABLE void chooseRowMenu(const QString &rowKey, const QString &id);

signals:
    void refreshFinished();

protected:
    ConnectionsTabState build() override { return {}; }

private:
    // "请求剪贴板同步" / "终止剪贴板同步": asks the peer to turn sync on (or
    // tells it that sync ends) and shows the answer.
    void handleSyncClipboard(const Device &device);
    // "踢出设备": the cloud removes the own device from the account, and the
    // roster drops it; a refusal is shown.
    void kickOffDevice(const Device &device);
    void setScanStatus(const QString &text);
    // The account session is read again and re-checked with the cloud; a
    // confirmed session fetches the drives, the cloud settings and the
    // roster once. Finishes when that has run.
    QFuture<void> refreshSession();
    void openWebPage(const QString &address, const QString &what);
    bool m_started = false;
};

inline const NotifierProvider<ConnectionsTabNotifier> connectionsTabProvider{"connectionsTabProvider"};

} // namespace kvr
