#pragma once

#include "model/drive/user_pan_info.h"
#include "model/nearby/device.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariant>

namespace kvr {

class Container;

// The view that the right-hand pane of the connections page shows for the
// current selection (QML: `connectionsDetail`).
struct ConnectionsDetail {
    Q_GADGET
    Q_PROPERTY(QString view MEMBER view CONSTANT)
    Q_PROPERTY(kvr::Device device MEMBER device CONSTANT)
    Q_PROPERTY(bool isAllDevices MEMBER isAllDevices CONSTANT)
    Q_PROPERTY(kvr::UserPanInfo userPanInfo MEMBER userPanInfo CONSTANT)
public:
    QString view;  // "fileHelper", "pan", "empty" or "localChat"
    Device device; // the selected device, else this device
    bool isAllDevices = false;
    UserPanInfo userPanInfo; // the selected drive; the empty record when none
};

// The operations of the desktop home page (QML singleton `PCHome`): page
// switching, files dropped on the window, the file-manager entries, the
// in-application paste hotkey and the loading step after the first frame.
// Failures never reach QML: they go to the error guard's log.
class PCHomeController : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxShortcutMenuFiles = 100;

    explicit PCHomeController(Container &container, QObject *parent = nullptr);

    // Selects page `index` (0 connections, 1 file manager, 2 clipboard).
    Q_INVOKABLE void goToPage(int index);

    // The home page starts: it listens to the file-manager entries (clicks
    // kept until now arrive) and the tab goes back to the connections page.
    Q_INVOKABLE void start();
    // The home page goes away.
    Q_INVOKABLE void stop();
    // The application's lifecycle state changed (logged only).
    Q_INVOKABLE void lifecycleStateChanged(const QString &state);
    // The loading step after the first frame: the conversations and the saved outbox.
    Q_INVOKABLE void loadAfterFirstFrame();

    // Files dropped on the window; on success the connections page is shown.
    Q_INVOKABLE void dropFiles(const QList<QUrl> &urls);
    QFuture<void> addDroppedFiles(const QList<QUrl> &urls);

    // A click on one of the file manager's entries ("add_to_kvr",
    // "add_to_kvr_and_open") for `path`.
    Q_INVOKABLE void onShortcutMenuClicked(const QString &key, const QString &path);

    // The paste hotkey: the files (and the files in folders) that the
    // clipboard holds go to the outbox; a text on the clipboard adds nothing.
    Q_INVOKABLE void pasteFiles();

    // The view that the right-hand pane of the connections page shows for
    // the current selection. The own-device test reads the roster as it is
    // now; the pane asks again only when the selection or this device's
    // record changes.
    Q_INVOKABLE kvr::ConnectionsDetail connectionsDetail() const;

    // The URL of a view of the module ("widgets/ConnectionsTab"), or an
    // empty URL while that view is not part of the application.
    Q_INVOKABLE QUrl viewUrl(const QString &name) const;
    // The document of a view of the connections page: "list" (the
    // connections list) or a detail view ("fileHelper", "pan",
    // "localChat"); an empty URL for any other name ("empty").
    Q_INVOKABLE QUrl connectionsViewUrl(const QString &view) const;
    // The documents the home page loads by URL as it is made: the
    // connections list (the page it starts on) and the detail view of the
    // current selection.
    QList<QUrl> firstPageViews() const;

private:
    Container &m_container;
};

// Makes the home page's operations (QML singleton `PCHome`) and the clipboard
// text copy (`ClipboardText`) as children of the container; app/startup/qml_types.h declares them for QML.
void createHomeDesktopSingletons(Container &container);

} // namespace kvr
