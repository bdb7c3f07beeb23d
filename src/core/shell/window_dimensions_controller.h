#pragma once

#include "core/state/container.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace kvr {

class PersistenceService;

// The displays as the placement sees them: their sizes in the order the screen
// service lists them, and the primary display's usable area.
struct ScreenLayout {
    QList<QSizeF> displaySizes;
    QRectF primaryUsableArea;

    // The screens of the running application.
    static ScreenLayout current();
};

// Restores and stores the window's placement in the settings store.
class WindowDimensionsController {
public:
    static constexpr QSizeF kMinimumSize{400, 500};

    explicit WindowDimensionsController(std::shared_ptr<PersistenceService> service,
                                        std::function<ScreenLayout()> screens = &ScreenLayout::current);

    // Minimum size, then the stored size and position when the stored position
    // lies on a screen, else the default size centred on the primary display.
    void initDimensionsConfiguration(QWindow &window) const;

    // Whether the point lies on the area of the displays placed side by side
    // from the origin (only their sizes count, not their positions).
    bool isInScreenBounds(const std::optional<QPointF> &position) const;

    void storePosition(const QPointF &position) const;
    void storeSize(const QSizeF &size) const;
    // Stores x, y, height and width when the position is in bounds; else nothing.
    void storeDimensions(const QPointF &position, const QSizeF &size) const;

    // 900 × 600 when the primary display's usable width is at least 1200, else 400 × 500.
    static QSizeF defaultSize(const ScreenLayout &screens);

private:
    std::shared_ptr<PersistenceService> m_service;
    std::function<ScreenLayout()> m_screens;
};

std::shared_ptr<WindowDimensionsController> makeWindowDimensionsController(Container &c);

inline const ValueProvider<std::shared_ptr<WindowDimensionsController>> windowDimensionProvider{
    "windowDimensionProvider", &makeWindowDimensionsController};

} // namespace kvr
