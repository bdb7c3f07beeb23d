#include "home/about/about_qml.h"

#include "core/state/container.h"
#include "home/about/about_actions.h"
#include "home/about/debug_tools.h"
#include "home/about/troubleshoot_fixes.h"

#include <QQmlEngine>

namespace kvr {

void registerAboutQmlTypes(Container &container)
{
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "About", new AboutActions(container, &container));
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "DebugTools", new DebugTools(container, &container));
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "Troubleshoot", new TroubleshootFixes(container, &container));
}

} // namespace kvr
