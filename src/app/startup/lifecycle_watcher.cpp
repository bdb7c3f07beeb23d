/*
 * Compares each new application state with the last one and refetches the local IP on the step
 * into active.
 */
#include "app/startup/lifecycle_watcher.h"

#include "core/state/container.h"
#include "nearby/network/network_state_notifier.h"

#include <QGuiApplication>

namespace kvr {

LifecycleWatcher::LifecycleWatcher(Container &container, QObject *parent)
    : QObject(parent), m_container(container), m_state(QGuiApplication::applicationState())
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &LifecycleWatcher::onStateChanged);
}

void LifecycleWatcher::onStateChanged(Qt::ApplicationState state)
{
    const bool resumed = state == Qt::ApplicationActive && m_state != Qt::ApplicationActive;
    // Stored after the comparison; stored first, resumed would never be true.
    m_state = state;
    if (resumed)
        m_container.read(networkStateProvider).fetchLocalIp();
}

} // namespace kvr
