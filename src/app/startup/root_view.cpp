#include "app/startup/root_view.h"

#include "app/startup/after_first_frame.h"
#include "app/startup/covered_popups.h"
#include "app/startup/qml_registration.h"
#include "app/startup/subsystem_links.h"
#include "core/i18n/translation_provider.h"
#include "core/identity/device_info.h"
#include "core/logging/error_reporter.h"
#include "core/navigation/navigator.h"
#include "core/settings/persistence_service.h"
#include "core/shell/platform_flags.h"
#include "core/shell/window_visibility.h"
#include "home/desktop/pc_home_controller.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlError>
#include <QQuickWindow>

namespace kvr {

std::vector<Container::Override> startupOverrides(const StartupValues &values)
{
    return {
        overrideWith(persistenceProvider, values.service),         overrideWith(deviceRawInfoProvider, getDeviceInfo()),
        overrideWith(appArgumentsProvider, values.arguments),      overrideWith(tvProvider, values.tv),
        overrideWith(dynamicColorsProvider, values.dynamicColors), overrideWithInitial(sleepProvider, values.hidden),
    };
}

RootView::RootView()
{
    // Before the first engine exists.
    prepareQmlRuntime();
    m_engine = std::make_unique<QQmlApplicationEngine>();
    QObject::connect(m_engine.get(), &QQmlEngine::warnings, m_engine.get(), [](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            reportErrorAndLog(warning.toString(), QString());
    });
    // The translations provider retranslates the screens when the locale changes.
    new TranslationProvider(m_engine.get(), m_engine.get());
    // The root view's document and the modules it imports compile on the
    // loader thread from now on, while the caller makes the container, the
    // subsystems and the singletons.
    m_compiling = startLoadingRootView(*m_engine);
}

RootView::RootView(Container &container) : RootView() { create(container); }

void RootView::create(Container &container)
{
    Q_ASSERT(m_compiling && !m_loaded);
    linkSubsystems(container);
    registerQmlTypes(container);
    auto *home = container.findChild<PCHomeController *>(QString(), Qt::FindDirectChildrenOnly);
    m_loaded = loadRootView(*m_engine, home ? home->firstPageViews() : QList<QUrl>());
    m_compiling.reset();
    if (m_loaded)
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    WindowVisibility::setWindow(m_window);
    closePopupsOnPagePush(container.read(navigatorProvider), m_window);
    // The home page's loading step (history, outbox, drives) once the window
    // has shown its first frame, or at once when it starts in the tray.
    if (home) {
        const bool hidden = container.read(sleepProvider).state();
        runAfterFirstFrame(hidden ? nullptr : m_window.data(), home, [home] { home->loadAfterFirstFrame(); });
    }
}

RootView::~RootView()
{
    WindowVisibility::setWindow(nullptr);
    m_compiling.reset();
    m_engine.reset();
}

} // namespace kvr
