#pragma once

#include "model/cloud/account.h"
#include "core/identity/security_context.h"
#include "model/record/record.h"
#include "core/settings/preferences_store.h"
#include "core/state/container.h"
#include "model/nearby/device.h"
#include "model/nearby/direct_message_entry.h"
#include "model/nearby/receive_history_entry.h"
#include "model/nearby/send_history_entry.h"
#include "model/nearby/device.h"
#include "model/nearby/device_type.h"
#include "model/nearby/send_mode.h"

#include <QMap>
#include <QPointF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

namespace kvr {

enum class ThemeMode { system, light, dark };
KVR_ENUM(ThemeMode, system, light, dark)

enum class ColorMode { system };
KVR_ENUM(ColorMode, system)

struct WindowDimensions {
    std::optional<QSizeF> size;
    std::optional<QPointF> position;
};

// The typed front of the preferences store and the only code that names its
// keys. Getters read memory; setters persist before they return and throw
// StoreError when the write fails.
class PersistenceService {
public:
    // Opens the store (deleting a corrupt one and opening again once), applies
    // the stored locale or follows the system's, and seeds the values every
    // start needs. Throws when the second opening fails too.
    static std::shared_ptr<PersistenceService> initialize();
    // The opened store of this process, opening it on first use with the same
    // recovery. Opening twice answers the same store.
    static PreferencesStore &getSP();
    // Forgets the opened store (tests only).
    static void resetForTests();

    QString getShowToken() const;

    StoredSecurityContext getSecurityContext() const;
    void setSecurityContext(const StoredSecurityContext &context);

    ColorMode getColorMode() const;
    void setColorMode(ColorMode mode);
    ThemeMode getTheme() const;
    void setTheme(ThemeMode mode);
    // The stored language tag ("en", "zh-HK", "zh-TW"), or nothing.
    std::optional<QString> getLocaleTag() const;
    void setLocaleTag(const std::optional<QString> &tag);

    std::optional<QString> getAlias() const;
    void setAlias(const QString &alias);
    int getPort() const;
    void setPort(int port);
    QString getMulticastGroup() const;
    void setMulticastGroup(const QString &group);
    bool isHttps() const;
    void setHttps(bool https);
    std::optional<QString> getDestination() const;
    void setDestination(const std::optional<QString> &path);
    // The folder the file and folder pickers of the chat input last chose in.
    std::optional<QString> getPickerFolder() const;
    void setPickerFolder(const QString &folder);
    bool isQuickSave() const;
    void setQuickSave(bool on);
    bool isSaveToGallery() const;
    void setSaveToGallery(bool on);
    bool isSaveToHistory() const;
    bool isMinimizeToTray() const;
    void setMinimizeToTray(bool on);
    bool isLaunchAtStartup() const;
    void setLaunchAtStartup(bool on);
    bool isAutoStartLaunchMinimized() const;
    void setAutoStartLaunchMinimized(bool on);
    bool getSaveWindowPlacement() const;
    void setSaveWindowPlacement(bool on);
    bool getEnableAnimations() const;
    void setEnableAnimations(bool on);
    bool isSystemContextMenusOpened() const;
    void setSystemContextMenusOpen(bool on);
    bool autoSyncClipboard() const;
    // Stores the flag; the clipboard watcher follows it through the settings
    // notifier's subscribers.
    void setAutoSyncClipboard(bool on);
    SendMode getSendMode() const;
    std::optional<DeviceType> getDeviceType() const;
    std::optional<QString> getDeviceModel() const;
    bool isAutoAcceptConnect() const;
    bool isAccountOpen() const;

    WindowDimensions getWindowLastDimensions() const;
    void setWindowOffsetX(double x);
    void setWindowOffsetY(double y);
    void setWindowWidth(double w);
    void setWindowHeight(double h);

    std::optional<Account> getAccount() const;
    void setAccount(const std::optional<Account> &account);
    std::optional<Token> getToken() const;
    void setToken(const std::optional<Token> &token);

    // Where the history of a cloud conversation of an account was last read
    // up to: the time of the newest message the cloud listed to a sync that
    // left no gap (ms since the epoch); none before the first such sync.
    std::optional<qint64> getCloudSyncMark(qint64 userId, const QString &chatSearchKey) const;
    void setCloudSyncMark(qint64 userId, const QString &chatSearchKey, qint64 ms);
    // The blocks of a cloud conversation of an account: each millisecond
    // (ms since the epoch) of which the cloud lists fewer messages than it
    // holds, or as many as its largest page, with how many it does not list
    // (-1 where it did not say).
    QMap<qint64, qint64> getCloudBlocks(qint64 userId, const QString &chatSearchKey) const;
    void setCloudBlocks(qint64 userId, const QString &chatSearchKey, const QMap<qint64, qint64> &blocks);

    // The known peers, in stored order: the newest kMaxKnownDevices entries,
    // each bounded as boundedPeer says; an entry that no longer reads as a
    // Device, or that boundedPeer refuses, is skipped. setDevice replaces the
    // stored entry of the same device (same did, or same non-empty
    // fingerprint) and appends, dropping the oldest entries beyond the bound;
    // setDevices does the same for each device in order, then removes the
    // entries of the forgotten devices, in one write, and beyond the bound
    // drops those that `kept` names only after all others. At one address
    // it keeps kMaxDevicesPerAddress entries, dropping the oldest that `kept`
    // does not name (all kept, they stay). removeDevice removes that entry.
    QList<Device> getDevices() const;
    void setDevice(const Device &device);
    void setDevices(const QList<Device> &devices, const QList<Device> &forgotten = {},
                    const std::function<bool(const Device &)> &kept = {});
    void removeDevice(const Device &device);
    // Rewrites the stored history when it holds more than getDevices answers
    // (entries beyond the bound, oversized or damaged ones). Run at start.
    void compactDevices();

    QList<SendHistoryEntry> getSendHistory() const;
    QList<ReceiveHistoryEntry> getReceiveHistory() const;
    QList<DirectMessageEntry> getDirectMessageHistory() const;

    // Drive passwords kept on this device, enciphered with the drive-password key.
    std::optional<QString> getPanPass(const QString &uuid) const;
    void setPanPass(const QString &uuid, const QString &password);
    void setEncryptPanPass(const QString &uuid, const QString &enciphered);
    // Forgets the password kept for a drive (a deleted drive).
    void removePanPass(const QString &uuid);

    // The key that enciphers drive passwords kept on this device.
    QString getPanPassKey() const;

    PreferencesStore &store() const { return *m_store; }

private:
    explicit PersistenceService(PreferencesStore *store) : m_store(store) {}
    template <class E>
    E getEnum(const QString &key, E fallback) const;
    template <class T>
    std::optional<T> getRecord(const QString &key) const;
    template <class T>
    QList<T> getRecordList(const QString &key) const;
    void storePanPass(const QString &uuid, const QString &enciphered);

    PreferencesStore *m_store;
};

// Read without its start-up override it fails with "persistenceProvider not initialized".
inline const auto persistenceProvider = requiredOverride<std::shared_ptr<PersistenceService>>("persistenceProvider");

} // namespace kvr
