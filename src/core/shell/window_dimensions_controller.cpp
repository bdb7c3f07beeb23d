/*
 * Places the window at start-up from the stored values or from defaults, and writes its position
 * and size back to the store. One bounds test serves both directions: a position is neither
 * restored nor stored unless it lies on the displays. The layout comes from a function called
 * again for each test, so a change of displays counts from the next call.
 */
#include "core/shell/window_dimensions_controller.h"

#include "core/settings/persistence_service.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace kvr {

ScreenLayout ScreenLayout::current()
{
    ScreenLayout layout;
    for (QScreen *screen : QGuiApplication::screens())
        layout.displaySizes.append(QSizeF(screen->size()));
    if (QScreen *primary = QGuiApplication::primaryScreen()) {
        QRect usable = primary->availableGeometry();
        // The full geometry stands in when no usable area is reported. Without a primary screen
        // the area keeps its zero width, and defaultSize() then gives the minimum size.
        if (usable.isEmpty())
            usable = primary->geometry();
        layout.primaryUsableArea = QRectF(usable);
    }
    return layout;
}

WindowDimensionsController::WindowDimensionsController(std::shared_ptr<PersistenceService> service,
                                                       std::function<ScreenLayout()> screens)
    : m_service(std::move(service)), m_screens(std::move(screens))
{}

QSizeF WindowDimensionsController::defaultSize(const ScreenLayout &screens)
{
    return screens.primaryUsableArea.width() >= 1200 ? QSizeF(900, 600) : kMinimumSize;
}

void WindowDimensionsController::initDimensionsConfiguration(QWindow &window) const
{
    window.setMinimumSize(kMinimumSize.toSize());
    const ScreenLayout screens = m_screens();

    WindowDimensions stored;
    if (m_service->getSaveWindowPlacement())
        stored = m_service->getWindowLastDimensions();
    const bool positionOk = isInScreenBounds(stored.position);

    // The stored size counts only together with a valid position; if the position is off the
    // displays, both fall back to defaults.
    const QSizeF size = positionOk && stored.size ? *stored.size : defaultSize(screens);
    window.resize(size.toSize());

    if (positionOk) {
        window.setPosition(stored.position->toPoint());
    } else {
        // With a usable area of 1920 × 1040 at the origin and a size of 900 × 600, the centre is
        // (960, 520) and the window goes to (510, 220).
        QRectF frame(QPointF(), size);
        frame.moveCenter(screens.primaryUsableArea.center());
        window.setPosition(frame.topLeft().toPoint());
    }
}

bool WindowDimensionsController::isInScreenBounds(const std::optional<QPointF> &position) const
{
    if (!position)
        return false;
    const double x = position->x();
    const double y = position->y();
    double left = 0;
    // Each display takes the x range after the one before it. With 1920 × 1080 and then 1280 ×
    // 1024, the point (2000, 500) lies on the second, which spans 1920 up to 3200, while (2000,
    // 1050) is below it and fails. A negative x or y always fails.
    for (const QSizeF &display : m_screens().displaySizes) {
        if (x >= left && x < left + display.width() && y >= 0 && y < display.height())
            return true;
        left += display.width();
    }
    return false;
}

void WindowDimensionsController::storePosition(const QPointF &position) const
{
    if (!isInScreenBounds(position))
        return;
    m_service->setWindowOffsetX(position.x());
    m_service->setWindowOffsetY(position.y());
}

void WindowDimensionsController::storeSize(const QSizeF &size) const
{
    // Unlike storeDimensions(), this has no position to test, so the size is written in every
    // case.
    m_service->setWindowHeight(size.height());
    m_service->setWindowWidth(size.width());
}

void WindowDimensionsController::storeDimensions(const QPointF &position, const QSizeF &size) const
{
    if (!isInScreenBounds(position))
        return;
    m_service->setWindowOffsetX(position.x());
    m_service->setWindowOffsetY(position.y());
    m_service->setWindowHeight(size.height());
    m_service->setWindowWidth(size.width());
}

std::shared_ptr<WindowDimensionsController> makeWindowDimensionsController(Container &c)
{
    return std::make_shared<WindowDimensionsController>(c.read(persistenceProvider));
}

} // namespace kvr
