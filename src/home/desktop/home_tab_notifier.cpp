/*
 * Maps page indexes to tabs case by case, so an unknown number throws instead of becoming an
 * invalid enum value.
 */
#include "home/desktop/home_tab_notifier.h"

namespace kvr {

HomeTab homeTabAt(int index)
{
    switch (index) {
    case 0: return HomeTab::connections;
    case 1: return HomeTab::fileManager;
    case 2: return HomeTab::clipboard;
    case 3: return HomeTab::mine;
    default: throw StateError(QStringLiteral("no home tab at index %1").arg(index));
    }
}

} // namespace kvr
