#include "app/startup/qml_registration.h"

#include "core/i18n/toolkit_locale.h"
#include "core/shell/shell_qml.h"
#include "core/state/container.h"
#include "home/about/about_qml.h"
#include "home/account/account_qml.h"
#include "home/account/cached_network_images.h"
#include "home/chat/local_chat_actions.h"
#include "home/clipboard/clipboard_tab_model.h"
#include "home/connections/connections_qml.h"
#include "home/desktop/pc_home_controller.h"
#include "home/drive/pan_qml.h"
#include "home/files/cloud_file_menu_handler.h"
#include "home/progress/transfer_screens.h"
#include "home/receive/receive_qml.h"
#include "home/settings/settings_qml.h"
#include "home/text/text_qml.h"
#include "platform/linux/desktop_appearance.h"
#include "platform/linux/file_opener.h"
#include "platform/linux/platform_qml.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>

#include <vector>

namespace kvr {

void prepareQmlRuntime()
{
    if (!qEnvironmentVariableIsSet("QV4_FORCE_INTERPRETER"))
        qputenv("QV4_FORCE_INTERPRETER", "1");
}

void registerQmlTypes(Container &container)
{
    // The shell follows the desktop's appearance and hands files over through
    // the platform layer.
    static DesktopFileHandOff fileHandOff;
    createShellSingletons(container, new DesktopAppearance(QDBusConnection::sessionBus(), &container), fileHandOff);
    createPlatformSingletons(container);
    setUpTransferScreens(container);
    createHomeDesktopSingletons(container);
    createConnectionsSingletons(container);
    setUpReceiveScreens(container);
    createChatSingletons(container);
    createTextSingletons(container);
    createClipboardSingletons(container);
    createSettingsSingletons(container);
    createAboutSingletons(container);
    createPanSingletons(container);
    createAccountSingletons(container);
    createFilesSingletons(container);
}

namespace {

const QUrl &rootViewUrl()
{
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Qinghedu/screens/qml/Main.qml"));
    return url;
}

} // namespace

std::unique_ptr<QQmlComponent> startLoadingRootView(QQmlApplicationEngine &engine)
{
    applyToolkitLocale();
    // Qt 6.4 does not look in the resource import path by itself.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Avatars and other network images are kept on disk.
    CachedNetworkImages::install(engine);
    return std::make_unique<QQmlComponent>(&engine, rootViewUrl(), QQmlComponent::Asynchronous);
}

bool loadRootView(QQmlApplicationEngine &engine, const QList<QUrl> &views)
{
    // A compile of the same document still running on the loader thread is
    // finished, not begun again.
    QQmlComponent compiled(&engine, rootViewUrl());
    std::vector<std::unique_ptr<QQmlComponent>> compiling;
    for (const QUrl &view : views) {
        if (!view.isEmpty())
            compiling.push_back(std::make_unique<QQmlComponent>(&engine, view, QQmlComponent::Asynchronous));
    }
    engine.load(rootViewUrl());
    return !engine.rootObjects().isEmpty();
}

} // namespace kvr
