#pragma once

#include "model/record/record.h"
#include "core/state/container.h"
#include "home/common/menu_entry.h"
#include "model/nearby/device.h"

#include <QFuture>

namespace kvr {

struct ConnectionsTabState {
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
// device rows' context menus.
class ConnectionsTabNotifier : public Notifier<ConnectionsTabState> {
    Q_OBJECT
    // The "+" menu: entries {id, text}, in order.
    Q_PROPERTY(QVariantList mainMenus READ mainMenuEntries CONSTANT)
public:
    static QList<MenuEntry> mainMenus();
    QVariantList mainMenuEntries() const;

    // Starts discovery when the tab is first shown; later calls do nothing.
    Q_INVOKABLE void init();
    // Runs one refresh unless one is running; refreshFinished() follows.
    Q_INVOKABLE void refresh();
    // Forgets who is online, announces this device, starts the subnet scan
    // and probes each known device in turn, marking those that answer online.
    QFuture<void> scan();
    // When signed in: the drive list (not awaited), the roster, then the cloud settings.
    QFuture<void> refreshAccount();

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
    // The account session is read again and re-checked with the cloud.
    void refreshSession();
    void openWebPage(const QString &address, const QString &what);
    bool m_started = false;
};

inline const NotifierProvider<ConnectionsTabNotifier> connectionsTabProvider{"connectionsTabProvider"};

} // namespace kvr
