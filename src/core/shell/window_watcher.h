#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

namespace kvr {

class Container;
class WindowDimensionsController;

// Follows the main window's events for the life of the process: stores the
// placement when the user has moved or resized the window, puts animations to
// sleep while it is minimised, and decides what the close button does: hide
// to the tray when "minimise to tray" is on and a tray exists, else end the
// process with code 0 (after storing the placement), once nothing would be
// cut short or the person agreed (QuitGuard).
class WindowWatcher : public QObject {
    Q_OBJECT
public:
    // A move or resize is stored once the window has rested this long.
    static constexpr int kSettleMs = 250;

    WindowWatcher(Container &container, QWindow &window, QObject *parent = nullptr);

    // How the process ends when closing does not hide the window.
    void setExitHandler(std::function<void()> exit) { m_exit = std::move(exit); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onCloseRequested();
    void onStateChanged();

    Container &m_container;
    QPointer<QWindow> m_window;
    std::shared_ptr<WindowDimensionsController> m_controller;
    std::function<void()> m_exit;
    QTimer m_moveSettled;
    QTimer m_resizeSettled;
    bool m_minimized = false;
};

} // namespace kvr
