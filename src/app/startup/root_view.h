#pragma once

#include "core/shell/platform_flags.h"
#include "core/state/container.h"

#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QQmlApplicationEngine;
class QQmlComponent;
class QQuickWindow;

namespace kvr {

class PersistenceService;

// What the state container starts with: the values that exist only once the
// process is up. The program reads them from the system; the screen tests'
// harness gives fixed ones.
struct StartupValues {
    std::shared_ptr<PersistenceService> service;
    QStringList arguments;
    bool tv = false;
    std::optional<DynamicColors> dynamicColors;
    bool hidden = false; // started to the tray
};

// The container's start-up overrides: the settings store, the raw device
// information, the arguments, the TV flag, the system colours and the
// initial hidden flag.
std::vector<Container::Override> startupOverrides(const StartupValues &values);

// The screens over a container, brought up in the order the program needs:
// QML's runtime chosen, an engine whose warnings are logged and the root
// view's compile begun (before the container exists), then the links between
// the subsystems, every QML type, the root view, and its window handed to the
// shell. One at a time: the QML singletons point at its container.
class RootView {
public:
    // The engine, with the root view's document compiling on its loader thread.
    RootView();
    // The same, then create(container) at once.
    explicit RootView(Container &container);
    // Links the subsystems, makes the singletons over the container and
    // creates the root view; once.
    void create(Container &container);
    ~RootView();
    RootView(const RootView &) = delete;
    RootView &operator=(const RootView &) = delete;

    QQmlApplicationEngine &engine() { return *m_engine; }
    // Whether the root view was created.
    bool loaded() const { return m_loaded; }
    // Its window; null when it has none.
    QQuickWindow *window() const { return m_window; }

private:
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<QQmlComponent> m_compiling;
    bool m_loaded = false;
    QPointer<QQuickWindow> m_window;
};

} // namespace kvr
