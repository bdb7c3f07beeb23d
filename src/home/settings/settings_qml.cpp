#include "home/settings/settings_qml.h"

#include "core/state/container.h"
#include "home/settings/server_controls.h"
#include "home/settings/settings_actions.h"

#include <QQmlEngine>

namespace kvr {

void registerSettingsQmlTypes(Container &container)
{
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "SettingsActions", new SettingsActions(container, &container));
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "ServerControls", new ServerControls(container, &container));
}

} // namespace kvr
