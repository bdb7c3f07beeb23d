#include "support/qml_app.h"

#include "support/gl_driver.h"

#include <QPointer>

#include "app/startup/root_view.h"
#include "core/settings/persistence_service.h"
#include "core/state/container.h"

#include <QTest>

#include <algorithm>

namespace kvr::test {

namespace {

bool isShown(QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    return item && item->isVisible() && item->window() && item->opacity() > 0;
}

void collect(QQuickItem *item, QList<QQuickItem *> &out)
{
    out.append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, out);
}

bool inPageTransition(QQuickItem *item)
{
    for (QQuickItem *parent = item->parentItem(); parent; parent = parent->parentItem()) {
        if (parent->inherits("QQuickStackView") && parent->property("busy").toBool())
            return true;
    }
    return false;
}

// Scrolls each list that holds the item until the item's centre lies in
// its view, as a person scrolls to what they want to click.
void scrollIntoView(QQuickItem *item)
{
    for (QQuickItem *view = item->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable"))
            continue;
        const qreal centre = item->mapToItem(view, QPointF(0, item->height() / 2)).y();
        if (centre >= 0 && centre <= view->height())
            continue;
        const qreal lowest = view->property("originY").toReal() - view->property("topMargin").toReal();
        const qreal highest = view->property("originY").toReal() + view->property("contentHeight").toReal() -
            view->height() + view->property("bottomMargin").toReal();
        const qreal y = view->property("contentY").toReal() + centre - view->height() / 2;
        view->setProperty("contentY", std::clamp(y, lowest, std::max(lowest, highest)));
    }
}

} // namespace

QmlApp::QmlApp(const std::function<void(PersistenceService &)> &configure) { start(configure); }

QmlApp::QmlApp(const QString &homeFolder, const std::function<void(PersistenceService &)> &configure)
    : m_home(homeFolder)
{
    start(configure);
}

QmlApp::QmlApp(std::vector<Container::Override> extraOverrides,
               const std::function<void(PersistenceService &)> &configure)
{
    start(configure, std::move(extraOverrides));
}

QmlApp::QmlApp(const QString &homeFolder, std::vector<Container::Override> extraOverrides,
               const std::function<void(PersistenceService &)> &configure)
    : m_home(homeFolder)
{
    start(configure, std::move(extraOverrides));
}

void QmlApp::start(const std::function<void(PersistenceService &)> &configure,
                   std::vector<Container::Override> extraOverrides)
{
    m_service = PersistenceService::initialize();
    if (configure)
        configure(*m_service);
    // The program's start-up path with fixed values: no arguments, not a TV,
    // no system colours, shown.
    std::vector<Container::Override> overrides = startupOverrides({m_service, {}, false, std::nullopt, false});
    overrides.insert(overrides.end(), extraOverrides.begin(), extraOverrides.end());
    m_container = std::make_unique<Container>(std::move(overrides));
    m_view = std::make_unique<RootView>(*m_container);
    m_window = m_view->window();
    if (m_window) {
        m_window->show();
        QTest::qWaitForWindowExposed(m_window);
    }
}

QmlApp::~QmlApp()
{
    // On an X display the window drew through Mesa, whose driver would be
    // unloaded with the display, before the leak check at exit.
    keepGlDriversLoaded();
    m_view.reset();
    m_container.reset();
}

QQmlEngine &QmlApp::engine() { return m_view->engine(); }

QObject *QmlApp::find(const QString &objectName) const
{
    if (!m_window)
        return nullptr;
    QList<QQuickItem *> items;
    collect(m_window->contentItem()->parentItem() ? m_window->contentItem()->parentItem() : m_window->contentItem(),
            items);
    QObject *hidden = nullptr;
    for (QQuickItem *item : items) {
        if (item->objectName() == objectName) {
            if (isShown(item))
                return item;
            if (!hidden)
                hidden = item;
        }
    }
    if (hidden)
        return hidden;
    // Non-visual objects (popups, dialogs) are found through the object tree.
    for (QObject *root : m_view->engine().rootObjects()) {
        if (root->objectName() == objectName)
            return root;
        if (QObject *found = root->findChild<QObject *>(objectName))
            return found;
    }
    return nullptr;
}

QQuickItem *QmlApp::item(const QString &objectName) const
{
    auto *found = qobject_cast<QQuickItem *>(find(objectName));
    return found && isShown(found) ? found : nullptr;
}

QQuickItem *QmlApp::waitForItem(const QString &objectName, int timeoutMs) const
{
    QQuickItem *found = nullptr;
    waitUntil([&] { return (found = item(objectName)) != nullptr; }, timeoutMs);
    return found;
}

void QmlApp::click(QQuickItem *item, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) const
{
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(m_window, button, modifiers, centre);
}

bool QmlApp::click(const QString &objectName, Qt::MouseButton button) const
{
    QPointer<QQuickItem> target = waitForItem(objectName);
    if (!target)
        return false;
    // A page stack takes no input while a page moves in or out, and the
    // target moves with it: wait until its page is in place.
    waitUntil([&] { return !target || !inPageTransition(target); });
    // Let animations of a freshly shown page settle so the click lands.
    QTest::qWait(50);
    // A list may have made its rows anew meanwhile: click the live one.
    if (!target)
        target = item(objectName);
    if (!target)
        return false;
    // A row a list holds beyond what it shows is scrolled to first.
    scrollIntoView(target);
    if (!target)
        return false;
    click(target, button);
    return true;
}

void QmlApp::typeText(const QString &text) const
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, m_window, Qt::Key_unknown, c, Qt::NoModifier);
}

void QmlApp::pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers) const { QTest::keyClick(m_window, key, modifiers); }

QList<QQuickItem *> QmlApp::shownItems() const
{
    QList<QQuickItem *> shown;
    if (!m_window)
        return shown;
    QList<QQuickItem *> items;
    collect(m_window->contentItem()->parentItem() ? m_window->contentItem()->parentItem() : m_window->contentItem(),
            items);
    for (QQuickItem *item : items) {
        if (item->isVisible() && item->opacity() > 0)
            shown.append(item);
    }
    return shown;
}

QStringList QmlApp::visibleTexts() const
{
    QStringList texts;
    for (QQuickItem *item : shownItems()) {
        const QVariant text = item->property("text");
        if (text.typeId() == QMetaType::QString && !text.toString().isEmpty())
            texts.append(text.toString());
    }
    return texts;
}

bool QmlApp::showsText(const QString &text) const { return visibleTexts().contains(text); }

bool QmlApp::waitForTextStartingWith(const QString &prefix, int timeoutMs) const
{
    return waitUntil(
        [&] {
            const QStringList texts = visibleTexts();
            return std::any_of(texts.cbegin(), texts.cend(), [&](const QString &t) { return t.startsWith(prefix); });
        },
        timeoutMs);
}

bool QmlApp::fill(const QString &objectName, const QString &text) const
{
    QQuickItem *field = waitForItem(objectName);
    if (!field)
        return false;
    click(field);
    pressKey(Qt::Key_A, Qt::ControlModifier);
    pressKey(Qt::Key_Backspace);
    typeText(text);
    return true;
}

bool QmlApp::clickWhenShown(const QString &objectName, int timeoutMs) const
{
    return waitForItem(objectName, timeoutMs) && click(objectName);
}

} // namespace kvr::test
