#pragma once

#include <QObject>

namespace kvr {

class Container;

// Follows the application's lifecycle: whenever it becomes active again
// (resumed), the local IP addresses are read afresh.
class LifecycleWatcher : public QObject {
    Q_OBJECT
public:
    explicit LifecycleWatcher(Container &container, QObject *parent = nullptr);

    void onStateChanged(Qt::ApplicationState state);

private:
    Container &m_container;
    Qt::ApplicationState m_state;
};

} // namespace kvr
