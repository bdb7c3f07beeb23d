/*
 * Ties the names the screens write in QML to C++ classes. The wrappers hold no data: singletons
 * have a create() that looks up an existing object, elements are made by the screens, value types
 * describe a record's fields, and one base class is only named. Most singletons pass through two
 * helpers: containerNotifier asks the global container for a notifier, startupObject searches its
 * children. Both answer null without a global container, so the container must exist and
 * registerQmlTypes must have run before the root view is created. The generated registration code
 * needs each class complete, hence the long include list.
 */
#pragma once

// The C++ types the screens see, declared for QML in one place (module
// Qinghedu, the library's own QML module; qmltyperegistrar registers them when
// the library loads and describes them to qmllint). The classes themselves stay
// free of QML: each is named here by a wrapper (QML_FOREIGN).
//
// A singleton is the object the application made at start-up
// (registerQmlTypes: the area functions make them as children of the state
// container), never one QML makes: its create() hands QML that object, which
// C++ keeps owning.

// Devices and the nearby notifiers the screens read by type.
#include "nearby/clipboard/device_setting_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/server/selected_receiving_files_notifier.h"

#include "cloud/account/user_config_provider.h"
#include "cloud/account/user_provider.h"
#include "core/i18n/translation_provider.h"
#include "core/logging/in_app_logs.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/navigation/snack_bar_notifier.h"
#include "core/settings/settings_notifier.h"
#include "core/shell/app_theme.h"
#include "core/shell/desktop_files_service.h"
#include "core/shell/icon_glyphs.h"
#include "core/shell/platform_flags.h"
#include "core/state/container.h"
#include "core/state/notifier.h"
#include "home/about/about_actions.h"
#include "home/about/debug_tools.h"
#include "home/about/troubleshoot_fixes.h"
#include "home/account/account_actions.h"
#include "home/account/sms_code_form.h"
#include "home/chat/chat_transfer_modes.h"
#include "home/chat/cloud_chat_file.h"
#include "home/chat/cloud_chat_model.h"
#include "home/chat/file_helper_conversation.h"
#include "home/chat/local_chat_actions.h"
#include "home/chat/local_chat_model.h"
#include "home/chat/own_device_trust.h"
#include "home/clipboard/clipboard_tab_model.h"
#include "home/connections/connection_rows.h"
#include "home/connections/connections_tab_notifier.h"
#include "home/connections/device_qr_notifier.h"
#include "home/connections/device_views.h"
#include "home/connections/input_connect_form.h"
#include "home/connections/qr_code_item.h"
#include "home/desktop/clipboard_text.h"
#include "home/desktop/home_tab_notifier.h"
#include "home/desktop/pc_ui_state_notifier.h"
#include "home/desktop/pc_home_controller.h"
#include "home/drive/pan_actions.h"
#include "home/drive/pan_folder_actions.h"
#include "home/drive/pan_folder_model.h"
#include "home/drive/pan_form_model.h"
#include "home/drive/pan_list_rows.h"
#include "home/drive/pan_transfer_rows.h"
#include "home/files/cloud_file_menu_handler.h"
#include "home/files/file_manager_list_model.h"
#include "home/files/unify_file_handler.h"
#include "home/media/media_entry.h"
#include "home/media/video_player_item.h"
#include "home/outbox/outbox_operations.h"
#include "home/progress/progress_page_model.h"
#include "home/progress/send_page_model.h"
#include "home/receive/receive_actions.h"
#include "home/receive/receive_file_rows.h"
#include "home/receive/receive_page_notifier.h"
#include "home/settings/server_controls.h"
#include "home/settings/settings_actions.h"
#include "home/storage/file_helper_settings_model.h"
#include "home/storage/storage_access_form.h"
#include "home/storage/storage_access_manager_model.h"
#include "home/text/special_chat_bubble_three.h"
#include "home/text/text_file_loader.h"
#include "home/text/text_views.h"
#include "home/websend/web_send_page_model.h"
#include "platform/linux/desktop_shell_service.h"
#include "platform/linux/shortcut_menu_bridge.h"

// The lower layers' notifiers the screens read by type.
#include "core/update/app_update_provider.h"
#include "drive/state/pan_state_notifier.h"
#include "home/drive/pan_views.h"
#include "nearby/clipboard/clipboard_notifier.h"
#include "nearby/network/network_state_notifier.h"
#include "nearby/server/server_notifier.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace kvr::qmltypes {

// The object of exactly type T that start-up made as a child of the state
// container; C++ keeps owning it. Null when there is none (QML then reports
// the singleton as missing).
template <class T>
T *startupObject()
{
    // Asked before global() is used, so a singleton touched before the container exists comes out
    // null instead of reaching for it.
    if (!Container::hasGlobal())
        return nullptr;
    // children() holds direct children only, in the order they were added. An object parented to
    // something below the container is not found, and of two objects of the same type the one
    // added first is taken.
    for (QObject *child : Container::global().children()) {
        // Compares the addresses of the meta-objects, so a subclass of T does not match, as it
        // would with qobject_cast. It also means T needs a Q_OBJECT of its own: without one,
        // T::staticMetaObject is its base's, and an object of the base class would match as well.
        if (child->metaObject() == &T::staticMetaObject) {
            // An object that a singleton's create() returns belongs to the engine unless it is
            // marked otherwise. Without this line the engine would delete a child of the container
            // when it goes down, although C++ may still hold it.
            QJSEngine::setObjectOwnership(child, QJSEngine::CppOwnership);
            // The exact meta-object has just been matched, so the cast needs no check of its own.
            return static_cast<T *>(child);
        }
    }
    return nullptr;
}

// A notifier of the state container, as Providers.watch() answers it (made on
// first use; null, with a warning, when it cannot be made), typed for QML.
template <class N>
N *containerNotifier(const NotifierProvider<N> &provider)
{
    if (!Container::hasGlobal())
        return nullptr;
    // N is deduced from the provider passed in, and the notifier is looked up by that provider's
    // name, read as Latin-1. qobject_cast answers null both for a missing notifier and for one of
    // another class, so a name that leads to the wrong notifier shows up as a missing singleton
    // and not as a bad pointer.
    auto *notifier = qobject_cast<N *>(Container::global().watch(QString::fromLatin1(provider.name())));
    // A null goes back as it is. A notifier that was found is marked for the same reason as in
    // startupObject: the container made it, so the engine must not delete it.
    if (notifier)
        QJSEngine::setObjectOwnership(notifier, QJSEngine::CppOwnership);
    return notifier;
}

// ---- core state ----

struct ProvidersType {
    // Q_GADGET gives the wrapper the meta-object that carries what the QML macros declare; without
    // it moc passes the struct by and nothing is registered. It also leaves the access private, so
    // each wrapper with a create() opens a public section again for QML to call it.
    Q_GADGET
    QML_FOREIGN(kvr::Container)
    QML_NAMED_ELEMENT(Providers)
    QML_SINGLETON
public:
    // QML finds the factory by this name and signature and calls it once for each engine, when the
    // singleton is first used. Both parameters go unnamed because the answer does not depend on
    // the engine that asks; Translations below is the exception.
    static Container *create(QQmlEngine *, QJSEngine *)
    {
        if (!Container::hasGlobal())
            return nullptr;
        Container *container = &Container::global();
        // The container is the parent of the start-up objects, so an engine that owned it would
        // take all of them down along with it.
        QJSEngine::setObjectOwnership(container, QJSEngine::CppOwnership);
        return container;
    }
};

// Gives QML the common base of the notifiers, so that a value of that type has known members for
// the engine and for qmllint. A screen that writes Notifier {} gets the message below instead of
// an object.
struct NotifierType {
    Q_GADGET
    QML_FOREIGN(kvr::NotifierBase)
    QML_NAMED_ELEMENT(Notifier)
    QML_UNCREATABLE("Notifiers come from Providers.watch()")
};

// The notifiers the screens call most, by their own type: the pages and
// dialogs (`navigatorProvider`) and the global overlay's toasts and busy
// line (`overlayProvider`).
struct NavigatorType {
    Q_GADGET
    QML_FOREIGN(kvr::Navigator)
    QML_NAMED_ELEMENT(Navigator)
    QML_SINGLETON
public:
    // The provider alone decides what is looked up. As N follows from it, passing a provider of an
    // unrelated notifier class fails to compile here instead of failing when a screen opens.
    static Navigator *create(QQmlEngine *, QJSEngine *) { return containerNotifier(navigatorProvider); }
};

struct GlobalOverlayType {
    Q_GADGET
    QML_FOREIGN(kvr::OverlayNotifier)
    QML_NAMED_ELEMENT(GlobalOverlay)
    QML_SINGLETON
public:
    static OverlayNotifier *create(QQmlEngine *, QJSEngine *) { return containerNotifier(overlayProvider); }
};

// Notifiers whose state the screens read by type: the singleton is the
// notifier (as Providers.watch() answers it), its `state` a value type with a
// property per field, so qmllint checks every field a screen reads.
struct SettingsType {
    Q_GADGET
    QML_FOREIGN(kvr::SettingsNotifier)
    QML_NAMED_ELEMENT(Settings)
    QML_SINGLETON
public:
    static SettingsNotifier *create(QQmlEngine *, QJSEngine *) { return containerNotifier(settingsProvider); }
};

// A value type has no create() and no owner: QML handles it by value, so the ownership rules of
// the singletons do not apply. QML wants value type names to begin with a small letter and element
// names with a capital.
struct SettingsStateType {
    Q_GADGET
    QML_FOREIGN(kvr::SettingsState)
    QML_VALUE_TYPE(settingsState)
};

struct HomeTabType {
    Q_GADGET
    QML_FOREIGN(kvr::HomeTabNotifier)
    QML_NAMED_ELEMENT(HomeTab)
    QML_SINGLETON
public:
    static HomeTabNotifier *create(QQmlEngine *, QJSEngine *) { return containerNotifier(homeTabProvider); }
};

struct PcUiStateType {
    Q_GADGET
    QML_FOREIGN(kvr::PCUIStateNotifier)
    QML_NAMED_ELEMENT(PcUiState)
    QML_SINGLETON
public:
    static PCUIStateNotifier *create(QQmlEngine *, QJSEngine *) { return containerNotifier(pcUIStateProvider); }
};

// pcUiState and PcUiState differ in the first letter only: the small one is this record, the
// capital one the notifier declared above.
struct PcUiStateValueType {
    Q_GADGET
    QML_FOREIGN(kvr::PCUIState)
    QML_VALUE_TYPE(pcUiState)
};

struct DeviceRowType {
    Q_GADGET
    QML_FOREIGN(kvr::DeviceRowView)
    QML_VALUE_TYPE(deviceRow)
};

// The QML name is set here and need not follow the class: screens write ConnectionsTabActions for
// a ConnectionsTabNotifier. Renaming the class touches this wrapper and the C++ code, while
// changing the QML name breaks each screen that uses it.
struct ConnectionsTabActionsType {
    Q_GADGET
    QML_FOREIGN(kvr::ConnectionsTabNotifier)
    QML_NAMED_ELEMENT(ConnectionsTabActions)
    QML_SINGLETON
public:
    static ConnectionsTabNotifier *create(QQmlEngine *, QJSEngine *)
    {
        return containerNotifier(connectionsTabProvider);
    }
};

struct ConnectionsTabStateType {
    Q_GADGET
    QML_FOREIGN(kvr::ConnectionsTabState)
    QML_VALUE_TYPE(connectionsTabState)
};

struct ConnectionsSummaryType {
    Q_GADGET
    QML_FOREIGN(kvr::ConnectionsSummary)
    QML_VALUE_TYPE(connectionsSummary)
};

// UserProvider is the notifier's class and userProvider the provider object that names it to the
// container; only the first letter tells them apart. UserConfig and AppUpdate follow the same
// pattern.
struct UserType {
    Q_GADGET
    QML_FOREIGN(kvr::UserProvider)
    QML_NAMED_ELEMENT(User)
    QML_SINGLETON
public:
    static UserProvider *create(QQmlEngine *, QJSEngine *) { return containerNotifier(userProvider); }
};

// Screens know kvr::UserState as userSession, so a property or parameter typed in QML has to use
// that name.
struct UserStateType {
    Q_GADGET
    QML_FOREIGN(kvr::UserState)
    QML_VALUE_TYPE(userSession)
};

struct ReceiveOfferType {
    Q_GADGET
    QML_FOREIGN(kvr::ReceivePageNotifier)
    QML_NAMED_ELEMENT(ReceiveOffer)
    QML_SINGLETON
public:
    static ReceivePageNotifier *create(QQmlEngine *, QJSEngine *) { return containerNotifier(receivePageProvider); }
};

struct ReceiveViewType {
    Q_GADGET
    QML_FOREIGN(kvr::ReceiveViewState)
    QML_VALUE_TYPE(receiveView)
};

struct PanCrumbType {
    Q_GADGET
    QML_FOREIGN(kvr::PanCrumb)
    QML_VALUE_TYPE(panCrumb)
};

struct PanRunningTransferType {
    Q_GADGET
    QML_FOREIGN(kvr::PanRunningTransfer)
    QML_VALUE_TYPE(panRunningTransfer)
};

struct MenuEntryType {
    Q_GADGET
    QML_FOREIGN(kvr::MenuEntry)
    QML_VALUE_TYPE(menuEntry)
};

struct UserConfigType {
    Q_GADGET
    QML_FOREIGN(kvr::UserConfigProvider)
    QML_NAMED_ELEMENT(UserConfig)
    QML_SINGLETON
public:
    static UserConfigProvider *create(QQmlEngine *, QJSEngine *) { return containerNotifier(userConfigProvider); }
};

// Registered as accountConfig, not userConfig; the notifier of the same area is the UserConfig
// singleton above.
struct UserConfigValueType {
    Q_GADGET
    QML_FOREIGN(kvr::UserConfig)
    QML_VALUE_TYPE(accountConfig)
};

struct OverlayStateType {
    Q_GADGET
    QML_FOREIGN(kvr::OverlayState)
    QML_VALUE_TYPE(globalOverlayState)
};

// With no QML_SINGLETON and no create(), each InputConnectForm {} in a screen builds a new object
// through the default constructor, which the class therefore has to keep. What such an object
// needs from the container it must find for itself or be given through its properties.
struct InputConnectFormType {
    Q_GADGET
    QML_FOREIGN(kvr::InputConnectForm)
    QML_NAMED_ELEMENT(InputConnectForm)
};

struct DeviceQrType {
    Q_GADGET
    QML_FOREIGN(kvr::DeviceQrNotifier)
    QML_NAMED_ELEMENT(DeviceQr)
    QML_SINGLETON
public:
    static DeviceQrNotifier *create(QQmlEngine *, QJSEngine *) { return containerNotifier(deviceQrProvider); }
};

struct DeviceQrStateType {
    Q_GADGET
    QML_FOREIGN(kvr::DeviceQrState)
    QML_VALUE_TYPE(deviceQrState)
};

struct AnimationsType {
    Q_GADGET
    QML_FOREIGN(kvr::AnimationNotifier)
    QML_NAMED_ELEMENT(Animations)
    QML_SINGLETON
public:
    static AnimationNotifier *create(QQmlEngine *, QJSEngine *) { return containerNotifier(animationProvider); }
};

// postInit calls showSnackBar on the notifier of this same provider when the LAN server cannot
// start, so the text of that failure reaches the screens by this way.
struct SnackBarTextType {
    Q_GADGET
    QML_FOREIGN(kvr::SnackBarNotifier)
    QML_NAMED_ELEMENT(SnackBarText)
    QML_SINGLETON
public:
    static SnackBarNotifier *create(QQmlEngine *, QJSEngine *) { return containerNotifier(snackBarProvider); }
};

struct HttpLogsType {
    Q_GADGET
    QML_FOREIGN(kvr::HttpLogsNotifier)
    QML_NAMED_ELEMENT(HttpLogs)
    QML_SINGLETON
public:
    static HttpLogsNotifier *create(QQmlEngine *, QJSEngine *) { return containerNotifier(httpLogsProvider); }
};

struct DiscoveryLogsType {
    Q_GADGET
    QML_FOREIGN(kvr::DiscoveryLogsNotifier)
    QML_NAMED_ELEMENT(DiscoveryLogs)
    QML_SINGLETON
public:
    static DiscoveryLogsNotifier *create(QQmlEngine *, QJSEngine *) { return containerNotifier(discoveryLogsProvider); }
};

struct LogEntryType {
    Q_GADGET
    QML_FOREIGN(kvr::LogEntry)
    QML_VALUE_TYPE(logEntry)
};

// ---- the lower layers' notifiers: drive list, network, server, clipboard,
// app update ----

struct PanStateType {
    Q_GADGET
    QML_FOREIGN(kvr::PanStateNotifier)
    QML_NAMED_ELEMENT(PanState)
    QML_SINGLETON
public:
    static PanStateNotifier *create(QQmlEngine *, QJSEngine *) { return containerNotifier(panStateProvider); }
};

struct UserPanStateType {
    Q_GADGET
    QML_FOREIGN(kvr::UserPanState)
    QML_VALUE_TYPE(userPanState)
};

// LifecycleWatcher calls fetchLocalIp on the notifier of this provider when the application
// becomes active again, so what a screen reads here can change without anything being done in the
// window.
struct NetworkType {
    Q_GADGET
    QML_FOREIGN(kvr::NetworkStateNotifier)
    QML_NAMED_ELEMENT(Network)
    QML_SINGLETON
public:
    static NetworkStateNotifier *create(QQmlEngine *, QJSEngine *) { return containerNotifier(networkStateProvider); }
};

struct NetworkStateType {
    Q_GADGET
    QML_FOREIGN(kvr::NetworkState)
    QML_VALUE_TYPE(networkState)
};

// postInit restarts the server through serverProvider, and it runs after the home page's first
// frame. A screen that reads this singleton earlier meets the notifier before that start.
struct ServerType {
    Q_GADGET
    QML_FOREIGN(kvr::ServerNotifier)
    QML_NAMED_ELEMENT(Server)
    QML_SINGLETON
public:
    static ServerNotifier *create(QQmlEngine *, QJSEngine *) { return containerNotifier(serverProvider); }
};

struct ServerStatusType {
    Q_GADGET
    QML_FOREIGN(kvr::ServerStatus)
    QML_VALUE_TYPE(serverStatus)
};

struct ClipboardType {
    Q_GADGET
    QML_FOREIGN(kvr::ClipboardNotifier)
    QML_NAMED_ELEMENT(Clipboard)
    QML_SINGLETON
public:
    // Here the provider object itself is called clipboardNotifier, without the usual ending. It is
    // the NotifierProvider that gets looked up, not the notifier, whose class is
    // kvr::ClipboardNotifier.
    static ClipboardNotifier *create(QQmlEngine *, QJSEngine *) { return containerNotifier(clipboardNotifier); }
};

struct AppUpdateType {
    Q_GADGET
    QML_FOREIGN(kvr::AppUpdateProvider)
    QML_NAMED_ELEMENT(AppUpdate)
    QML_SINGLETON
public:
    static AppUpdateProvider *create(QQmlEngine *, QJSEngine *) { return containerNotifier(appUpdateProvider); }
};

// Typed records of the drive, storage and outbox screens.
struct OutboxEntryType {
    Q_GADGET
    QML_FOREIGN(kvr::OutboxEntry)
    QML_VALUE_TYPE(outboxEntry)
};

// Like its neighbours up to choice, this is a record with no start-up object behind it. Declaring
// it lets qmllint check the fields a screen reads; a misspelt field would otherwise only turn up
// as undefined while the program runs.
struct PanListRowType {
    Q_GADGET
    QML_FOREIGN(kvr::PanListRow)
    QML_VALUE_TYPE(panListRow)
};

// A drive of the account (kvr::UserPanInfo) wherever the screens hold one:
// read-only fields; the screens hand it back to C++ as it is.
struct DriveRecordType {
    // The value keeps its C++ type while QML holds it, so a C++ method that takes a
    // kvr::UserPanInfo gets the whole struct back, including members that are not visible to QML.
    Q_GADGET
    QML_FOREIGN(kvr::UserPanInfo)
    QML_VALUE_TYPE(driveRecord)
};

// A drive kind of the cloud's catalogue (kvr::PanInfo).
struct PanKindType {
    Q_GADGET
    QML_FOREIGN(kvr::PanInfo)
    QML_VALUE_TYPE(panKind)
};

struct PanLocalEntityType {
    Q_GADGET
    QML_FOREIGN(kvr::PanLocalEntity)
    QML_VALUE_TYPE(panLocalEntity)
};

// Singular and plural are different kinds of type: panTransferRow is a value, while
// PanTransferRows further down is an object a screen creates.
struct PanTransferRowType {
    Q_GADGET
    QML_FOREIGN(kvr::PanTransferRow)
    QML_VALUE_TYPE(panTransferRow)
};

struct PanFolderEntryType {
    Q_GADGET
    QML_FOREIGN(kvr::PanFolderEntry)
    QML_VALUE_TYPE(panFolderEntry)
};

struct StorageConfigRowType {
    Q_GADGET
    QML_FOREIGN(kvr::StorageConfigRow)
    QML_VALUE_TYPE(storageConfigRow)
};

struct ChoiceType {
    Q_GADGET
    QML_FOREIGN(kvr::Choice)
    QML_VALUE_TYPE(choice)
};

// ---- core i18n ----

struct TranslationsType {
    Q_GADGET
    QML_FOREIGN(kvr::TranslationProvider)
    QML_NAMED_ELEMENT(Translations)
    QML_SINGLETON
public:
    // The only factory here that uses the engine it is given, so with several engines each one
    // gets its own provider. The empty name matches any child, and only direct children are
    // searched, so the provider must already be parented to the engine itself. Unlike
    // startupObject, findChild accepts a subclass too.
    static TranslationProvider *create(QQmlEngine *qmlEngine, QJSEngine *)
    {
        // Made with the engine, which it retranslates.
        auto *translations = qmlEngine->findChild<TranslationProvider *>(QString(), Qt::FindDirectChildrenOnly);
        // When the engine has no such child the null is returned unmarked, and the screens are
        // left without Translations.
        if (translations)
            QJSEngine::setObjectOwnership(translations, QJSEngine::CppOwnership);
        return translations;
    }
};

// ---- core shell ----

struct ThemeType {
    // The first of the singletons served by startupObject. Adding one takes two steps: the wrapper
    // here and, in one of the functions registerQmlTypes calls, an object of exactly that class
    // parented to the container. With the wrapper alone the program still builds, but create()
    // answers null.
    Q_GADGET
    QML_FOREIGN(kvr::AppTheme)
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
public:
    static AppTheme *create(QQmlEngine *, QJSEngine *) { return startupObject<AppTheme>(); }
};

struct DesktopFilesType {
    Q_GADGET
    QML_FOREIGN(kvr::DesktopFilesService)
    QML_NAMED_ELEMENT(DesktopFiles)
    QML_SINGLETON
public:
    static DesktopFilesService *create(QQmlEngine *, QJSEngine *) { return startupObject<DesktopFilesService>(); }
};

struct IconGlyphsType {
    Q_GADGET
    QML_FOREIGN(kvr::IconGlyphs)
    QML_NAMED_ELEMENT(IconGlyphs)
    QML_SINGLETON
public:
    static IconGlyphs *create(QQmlEngine *, QJSEngine *) { return startupObject<IconGlyphs>(); }
};

// ---- platform ----

struct DesktopShellType {
    Q_GADGET
    QML_FOREIGN(kvr::DesktopShellService)
    QML_NAMED_ELEMENT(DesktopShell)
    QML_SINGLETON
public:
    static DesktopShellService *create(QQmlEngine *, QJSEngine *) { return startupObject<DesktopShellService>(); }
};

struct ShortcutMenuType {
    Q_GADGET
    QML_FOREIGN(kvr::ShortcutMenuBridge)
    QML_NAMED_ELEMENT(ShortcutMenu)
    QML_SINGLETON
public:
    static ShortcutMenuBridge *create(QQmlEngine *, QJSEngine *)
    {
        // Not a child of the container: preInit calls listen() on this same instance before the
        // container is created. It is therefore taken from instance(), and no check for a global
        // container is needed.
        ShortcutMenuBridge *bridge = &ShortcutMenuBridge::instance();
        // The bridge is in use before there is an engine and does not depend on one, so no engine
        // may delete it.
        QJSEngine::setObjectOwnership(bridge, QJSEngine::CppOwnership);
        return bridge;
    }
};

// ---- desktop ----

struct PCHomeType {
    Q_GADGET
    QML_FOREIGN(kvr::PCHomeController)
    QML_NAMED_ELEMENT(PCHome)
    QML_SINGLETON
public:
    static PCHomeController *create(QQmlEngine *, QJSEngine *) { return startupObject<PCHomeController>(); }
};

// Three similar names have two sources: Clipboard is a notifier from the container, while
// ClipboardText and ClipboardHistory are start-up objects.
struct ClipboardTextType {
    Q_GADGET
    QML_FOREIGN(kvr::ClipboardText)
    QML_NAMED_ELEMENT(ClipboardText)
    QML_SINGLETON
public:
    static ClipboardText *create(QQmlEngine *, QJSEngine *) { return startupObject<ClipboardText>(); }
};

// ---- connections ----

struct QrCodeType {
    // Each QrCode {} in a screen is an object of its own, whereas DeviceQr above is one shared
    // notifier.
    Q_GADGET
    QML_FOREIGN(kvr::QrCodeItem)
    QML_NAMED_ELEMENT(QrCode)
};

struct DeviceViewsType {
    Q_GADGET
    QML_FOREIGN(kvr::DeviceViews)
    QML_NAMED_ELEMENT(DeviceViews)
    QML_SINGLETON
public:
    static DeviceViews *create(QQmlEngine *, QJSEngine *) { return startupObject<DeviceViews>(); }
};

// One object shared by all screens, unlike ReceiveFileRows and PanTransferRows, which are made
// anew for each use. Anything it remembered would outlast the page that asked for it.
struct ConnectionRowsType {
    Q_GADGET
    QML_FOREIGN(kvr::ConnectionRows)
    QML_NAMED_ELEMENT(ConnectionRows)
    QML_SINGLETON
public:
    static ConnectionRows *create(QQmlEngine *, QJSEngine *) { return startupObject<ConnectionRows>(); }
};

// ---- devices ----

// A device (kvr::Device) wherever the screens hold one: read-only fields;
// the screens hand it back to C++ as it is.
struct DeviceRecordType {
    // deviceRecord is the kvr::Device itself, while deviceRow above is a kvr::DeviceRowView. A C++
    // method that takes a Device has to be given the former.
    Q_GADGET
    QML_FOREIGN(kvr::Device)
    QML_VALUE_TYPE(deviceRecord)
};

struct ConnectionsDetailType {
    Q_GADGET
    QML_FOREIGN(kvr::ConnectionsDetail)
    QML_VALUE_TYPE(connectionsDetail)
};

struct ThisDeviceType {
    Q_GADGET
    QML_FOREIGN(kvr::DeviceFullInfoNotifier)
    QML_NAMED_ELEMENT(ThisDevice)
    QML_SINGLETON
public:
    static DeviceFullInfoNotifier *create(QQmlEngine *, QJSEngine *)
    {
        return containerNotifier(deviceFullInfoProvider);
    }
};

// postInit starts the multicast listener on the notifier of this provider. A failure there is only
// logged, so this singleton can be present although that listener is not running.
struct NearbyDevicesType {
    Q_GADGET
    QML_FOREIGN(kvr::NearbyDevicesNotifier)
    QML_NAMED_ELEMENT(NearbyDevices)
    QML_SINGLETON
public:
    static NearbyDevicesNotifier *create(QQmlEngine *, QJSEngine *) { return containerNotifier(nearbyDevicesProvider); }
};

struct NearbyDevicesStateType {
    Q_GADGET
    QML_FOREIGN(kvr::NearbyDevicesState)
    QML_VALUE_TYPE(nearbyDevicesState)
};

struct KeyedDeviceType {
    Q_GADGET
    QML_FOREIGN(kvr::KeyedDevice)
    QML_VALUE_TYPE(keyedDevice)
};

struct DeviceSettingsType {
    Q_GADGET
    QML_FOREIGN(kvr::DeviceSettingNotifier)
    QML_NAMED_ELEMENT(DeviceSettings)
    QML_SINGLETON
public:
    static DeviceSettingNotifier *create(QQmlEngine *, QJSEngine *) { return containerNotifier(deviceSettingProvider); }
};

struct ClipboardPermissionsType {
    Q_GADGET
    QML_FOREIGN(kvr::ClipboardPermissions)
    QML_VALUE_TYPE(clipboardPermissions)
};

struct ReceiveSelectionType {
    Q_GADGET
    QML_FOREIGN(kvr::SelectedReceivingFilesNotifier)
    QML_NAMED_ELEMENT(ReceiveSelection)
    QML_SINGLETON
public:
    static SelectedReceivingFilesNotifier *create(QQmlEngine *, QJSEngine *)
    {
        return containerNotifier(selectedReceivingFilesProvider);
    }
};

struct SelectedReceivingFileType {
    Q_GADGET
    QML_FOREIGN(kvr::SelectedReceivingFile)
    QML_VALUE_TYPE(selectedReceivingFile)
};

// ---- receive ----

struct ReceiveActionsType {
    // ReceiveOffer and ReceiveSelection come from the container's providers, but this one is a
    // start-up object, so its lookup depends on registerQmlTypes having run.
    Q_GADGET
    QML_FOREIGN(kvr::ReceiveActions)
    QML_NAMED_ELEMENT(ReceiveActions)
    QML_SINGLETON
public:
    static ReceiveActions *create(QQmlEngine *, QJSEngine *) { return startupObject<ReceiveActions>(); }
};

struct ReceiveFileRowsType {
    Q_GADGET
    QML_FOREIGN(kvr::ReceiveFileRows)
    QML_NAMED_ELEMENT(ReceiveFileRows)
};

// ---- progress ----

struct ProgressPageModelType {
    // Made by the page that declares it, so two open pages hold two models with separate state,
    // and a model goes when its page is destroyed.
    Q_GADGET
    QML_FOREIGN(kvr::ProgressPageModel)
    QML_NAMED_ELEMENT(ProgressPageModel)
};

struct SendPageModelType {
    Q_GADGET
    QML_FOREIGN(kvr::SendPageModel)
    QML_NAMED_ELEMENT(SendPageModel)
};

// Shared by the screens as one start-up object; the single entries are passed around as
// outboxEntry values.
struct OutboxType {
    Q_GADGET
    QML_FOREIGN(kvr::OutboxOperations)
    QML_NAMED_ELEMENT(Outbox)
    QML_SINGLETON
public:
    static OutboxOperations *create(QQmlEngine *, QJSEngine *) { return startupObject<OutboxOperations>(); }
};

// ---- chat ----

struct LocalChatModelType {
    Q_GADGET
    QML_FOREIGN(kvr::LocalChatModel)
    QML_NAMED_ELEMENT(LocalChatModel)
};

struct CloudChatModelType {
    Q_GADGET
    QML_FOREIGN(kvr::CloudChatModel)
    QML_NAMED_ELEMENT(CloudChatModel)
};

struct CloudChatFileType {
    Q_GADGET
    QML_FOREIGN(kvr::CloudChatFile)
    QML_VALUE_TYPE(cloudChatFile)
};

struct FileHelperConversationType {
    Q_GADGET
    QML_FOREIGN(kvr::FileHelperConversation)
    QML_NAMED_ELEMENT(FileHelperConversation)
};

struct OwnDeviceTrustType {
    Q_GADGET
    QML_FOREIGN(kvr::OwnDeviceTrust)
    QML_NAMED_ELEMENT(OwnDeviceTrust)
};

struct ChatTransferModesType {
    Q_GADGET
    QML_FOREIGN(kvr::ChatTransferModes)
    QML_NAMED_ELEMENT(ChatTransferModes)
};

// The chat models above are created by the views that use them, while LocalChat is one object for
// the whole program. State that has to survive closing a chat view cannot live in those models.
struct LocalChatType {
    Q_GADGET
    QML_FOREIGN(kvr::LocalChatActions)
    QML_NAMED_ELEMENT(LocalChat)
    QML_SINGLETON
public:
    static LocalChatActions *create(QQmlEngine *, QJSEngine *) { return startupObject<LocalChatActions>(); }
};

// ---- media ----

struct VideoPlayerType {
    // Declaring the type makes no player; an object comes into being only when a screen creates a
    // VideoPlayer {}.
    Q_GADGET
    QML_FOREIGN(kvr::VideoPlayerItem)
    QML_NAMED_ELEMENT(VideoPlayer)
};

struct MediaEntryType {
    Q_GADGET
    QML_FOREIGN(kvr::MediaEntry)
    QML_VALUE_TYPE(mediaEntry)
};

// ---- text ----

struct TextViewsType {
    Q_GADGET
    QML_FOREIGN(kvr::TextViews)
    QML_NAMED_ELEMENT(TextViews)
    QML_SINGLETON
public:
    static TextViews *create(QQmlEngine *, QJSEngine *) { return startupObject<TextViews>(); }
};

struct RenderedTextType {
    Q_GADGET
    QML_FOREIGN(kvr::RenderedText)
    QML_VALUE_TYPE(renderedText)
};

struct TextFileLoaderType {
    Q_GADGET
    QML_FOREIGN(kvr::TextFileLoader)
    QML_NAMED_ELEMENT(TextFileLoader)
};

struct SpecialChatBubbleThreeType {
    Q_GADGET
    QML_FOREIGN(kvr::SpecialChatBubbleThree)
    QML_NAMED_ELEMENT(SpecialChatBubbleThree)
};

// ---- clipboard ----

struct ClipboardHistoryType {
    // ClipboardHistory is the QML name of ClipboardTabModel. As a singleton it gives each view
    // that uses it the same object, so the views show the same content.
    Q_GADGET
    QML_FOREIGN(kvr::ClipboardTabModel)
    QML_NAMED_ELEMENT(ClipboardHistory)
    QML_SINGLETON
public:
    static ClipboardTabModel *create(QQmlEngine *, QJSEngine *) { return startupObject<ClipboardTabModel>(); }
};

// ---- settings ----

struct SettingsActionsType {
    // A start-up object, whereas Settings is a container notifier; ServerControls and Server are
    // split the same way. If this one comes out null, look at the functions registerQmlTypes
    // calls, not at the providers.
    Q_GADGET
    QML_FOREIGN(kvr::SettingsActions)
    QML_NAMED_ELEMENT(SettingsActions)
    QML_SINGLETON
public:
    static SettingsActions *create(QQmlEngine *, QJSEngine *) { return startupObject<SettingsActions>(); }
};

struct ServerControlsType {
    Q_GADGET
    QML_FOREIGN(kvr::ServerControls)
    QML_NAMED_ELEMENT(ServerControls)
    QML_SINGLETON
public:
    static ServerControls *create(QQmlEngine *, QJSEngine *) { return startupObject<ServerControls>(); }
};

// ---- about ----

struct AboutType {
    Q_GADGET
    QML_FOREIGN(kvr::AboutActions)
    QML_NAMED_ELEMENT(About)
    QML_SINGLETON
public:
    static AboutActions *create(QQmlEngine *, QJSEngine *) { return startupObject<AboutActions>(); }
};

struct DebugToolsType {
    Q_GADGET
    QML_FOREIGN(kvr::DebugTools)
    QML_NAMED_ELEMENT(DebugTools)
    QML_SINGLETON
public:
    static DebugTools *create(QQmlEngine *, QJSEngine *) { return startupObject<DebugTools>(); }
};

struct AppLogListingType {
    Q_GADGET
    QML_FOREIGN(kvr::AppLogListing)
    QML_VALUE_TYPE(appLogListing)
};

struct LogFileType {
    Q_GADGET
    QML_FOREIGN(kvr::LogFile)
    QML_VALUE_TYPE(logFile)
};

struct TroubleshootType {
    Q_GADGET
    QML_FOREIGN(kvr::TroubleshootFixes)
    QML_NAMED_ELEMENT(Troubleshoot)
    QML_SINGLETON
public:
    static TroubleshootFixes *create(QQmlEngine *, QJSEngine *) { return startupObject<TroubleshootFixes>(); }
};

// ---- websend ----

struct WebSendPageModelType {
    Q_GADGET
    QML_FOREIGN(kvr::WebSendPageModel)
    QML_NAMED_ELEMENT(WebSendPageModel)
};

// ---- drive ----

struct PanListType {
    // PanList is the one shared PanListRows object and panListRow the value type of a row.
    // PanFolderModel, PanTransferRows and PanFormModel below are made by the screens instead.
    Q_GADGET
    QML_FOREIGN(kvr::PanListRows)
    QML_NAMED_ELEMENT(PanList)
    QML_SINGLETON
public:
    static PanListRows *create(QQmlEngine *, QJSEngine *) { return startupObject<PanListRows>(); }
};

struct PanActionsType {
    Q_GADGET
    QML_FOREIGN(kvr::PanActions)
    QML_NAMED_ELEMENT(PanActions)
    QML_SINGLETON
public:
    static PanActions *create(QQmlEngine *, QJSEngine *) { return startupObject<PanActions>(); }
};

struct PanFolderActionsType {
    Q_GADGET
    QML_FOREIGN(kvr::PanFolderActions)
    QML_NAMED_ELEMENT(PanFolderActions)
    QML_SINGLETON
public:
    // PanActions and PanFolderActions are found by their exact type, so start-up has to make one
    // object of each; neither can stand in for the other.
    static PanFolderActions *create(QQmlEngine *, QJSEngine *) { return startupObject<PanFolderActions>(); }
};

struct PanFolderModelType {
    Q_GADGET
    QML_FOREIGN(kvr::PanFolderModel)
    QML_NAMED_ELEMENT(PanFolderModel)
};

struct PanTransferRowsType {
    Q_GADGET
    QML_FOREIGN(kvr::PanTransferRows)
    QML_NAMED_ELEMENT(PanTransferRows)
};

struct PanFormModelType {
    Q_GADGET
    QML_FOREIGN(kvr::PanFormModel)
    QML_NAMED_ELEMENT(PanFormModel)
};

// ---- storage ----

struct StorageAccessManagerModelType {
    // The three types of this section are elements the screens create, so they need a default
    // constructor but no step in registerQmlTypes.
    Q_GADGET
    QML_FOREIGN(kvr::StorageAccessManagerModel)
    QML_NAMED_ELEMENT(StorageAccessManagerModel)
};

struct StorageAccessFormType {
    Q_GADGET
    QML_FOREIGN(kvr::StorageAccessForm)
    QML_NAMED_ELEMENT(StorageAccessForm)
};

struct FileHelperSettingsModelType {
    Q_GADGET
    QML_FOREIGN(kvr::FileHelperSettingsModel)
    QML_NAMED_ELEMENT(FileHelperSettingsModel)
};

// ---- account ----

struct AccountActionsType {
    Q_GADGET
    QML_FOREIGN(kvr::AccountActions)
    QML_NAMED_ELEMENT(AccountActions)
    QML_SINGLETON
public:
    static AccountActions *create(QQmlEngine *, QJSEngine *) { return startupObject<AccountActions>(); }
};

// Made for each use, so a form that is created again starts from a new object, with nothing left
// over from the last one.
struct SmsCodeFormType {
    Q_GADGET
    QML_FOREIGN(kvr::SmsCodeForm)
    QML_NAMED_ELEMENT(SmsCodeForm)
};

// ---- files ----

struct CloudFileMenuType {
    Q_GADGET
    QML_FOREIGN(kvr::CloudFileMenuHandler)
    QML_NAMED_ELEMENT(CloudFileMenu)
    QML_SINGLETON
public:
    static CloudFileMenuHandler *create(QQmlEngine *, QJSEngine *) { return startupObject<CloudFileMenuHandler>(); }
};

struct UnifyFileMenuType {
    Q_GADGET
    QML_FOREIGN(kvr::UnifyFileHandler)
    QML_NAMED_ELEMENT(UnifyFileMenu)
    QML_SINGLETON
public:
    static UnifyFileHandler *create(QQmlEngine *, QJSEngine *) { return startupObject<UnifyFileHandler>(); }
};

// Unlike LocalChatModel or PanFolderModel, this list model is a singleton. Screens that use it
// share one object, so a change made through one of them is there for the others as well.
struct FileManagerType {
    Q_GADGET
    QML_FOREIGN(kvr::FileManagerListModel)
    QML_NAMED_ELEMENT(FileManager)
    QML_SINGLETON
public:
    static FileManagerListModel *create(QQmlEngine *, QJSEngine *) { return startupObject<FileManagerListModel>(); }
};

} // namespace kvr::qmltypes
