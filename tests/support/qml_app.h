#pragma once

#include "support/test_env.h"
#include "support/wait.h"

#include "core/state/container.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <memory>

namespace kvr {
class PersistenceService;
class RootView;
} // namespace kvr

namespace kvr::test {

// The real root view of the application, loaded offscreen over an isolated
// home, with a fresh state container: both come up through the program's own
// start-up path (app/startup/root_view.h). Screen tests find items by objectName
// and drive them with real mouse clicks and key presses.
class QmlApp {
public:
    // `configure` may change the settings store before the container exists.
    explicit QmlApp(const std::function<void(PersistenceService &)> &configure = {});
    // The same over a home folder the caller keeps (one instance of a
    // multi-host test), so its settings and files outlive the object.
    QmlApp(const QString &homeFolder, const std::function<void(PersistenceService &)> &configure);
    // With more start-up values (such as the cloud's address) for the container.
    explicit QmlApp(std::vector<Container::Override> extraOverrides,
                    const std::function<void(PersistenceService &)> &configure = {});
    // Both: a kept home folder and more start-up values.
    QmlApp(const QString &homeFolder, std::vector<Container::Override> extraOverrides,
           const std::function<void(PersistenceService &)> &configure);
    ~QmlApp();

    Container &container() { return *m_container; }
    QQuickWindow *window() const { return m_window; }
    QQmlEngine &engine();

    // The first visible item (or any object, for find) with this objectName,
    // searched through the window's items, popups and pages.
    QObject *find(const QString &objectName) const;
    QQuickItem *item(const QString &objectName) const;
    // Waits (processing events) until a visible item with this name exists.
    // Every wait here is test::waitUntil (support/wait.h), with its limit.
    QQuickItem *waitForItem(const QString &objectName, int timeoutMs = kWaitMs) const;
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs = kWaitMs) const
    {
        return test::waitUntil(condition, timeoutMs);
    }

    // Real input: a press and release at the item's centre (the named one is
    // first scrolled into its list's view), keys to the window.
    void click(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) const;
    bool click(const QString &objectName, Qt::MouseButton button = Qt::LeftButton) const;
    void typeText(const QString &text) const;
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const;

    // Every item currently shown (visible, not transparent), the window's
    // items and popups in tree order.
    QList<QQuickItem *> shownItems() const;
    // Every visible text (Text, Label, Button texts, ...) currently shown.
    QStringList visibleTexts() const;
    bool showsText(const QString &text) const;
    // Waits until a shown text starts with `prefix` (a toast with a detail, say).
    bool waitForTextStartingWith(const QString &prefix, int timeoutMs = kWaitMs) const;
    // Replaces the text of the input `objectName` with `text` by keys; false
    // when no such input is shown.
    bool fill(const QString &objectName, const QString &text) const;
    // Clicks the item once it is shown.
    bool clickWhenShown(const QString &objectName, int timeoutMs = kWaitMs) const;

private:
    void start(const std::function<void(PersistenceService &)> &configure,
               std::vector<Container::Override> extraOverrides = {});

    IsolatedHome m_home;
    std::shared_ptr<PersistenceService> m_service;
    std::unique_ptr<Container> m_container;
    std::unique_ptr<RootView> m_view;
    QPointer<QQuickWindow> m_window;
};

} // namespace kvr::test
