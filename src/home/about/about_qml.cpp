/*
 * Creates the three page objects and keeps no pointers, since the container, as their QObject
 * parent, owns and deletes them.
 */
#include "home/about/about_qml.h"

#include "core/state/container.h"
#include "home/about/about_actions.h"
#include "home/about/debug_tools.h"
#include "home/about/troubleshoot_fixes.h"

namespace kvr {

void createAboutSingletons(Container &container)
{
    new AboutActions(container, &container);
    new DebugTools(container, &container);
    new TroubleshootFixes(container, &container);
}

} // namespace kvr
