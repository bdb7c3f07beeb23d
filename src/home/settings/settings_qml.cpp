/*
 * Creates both settings singletons with the container as their parent, so it owns and deletes
 * them.
 */
#include "home/settings/settings_qml.h"

#include "core/state/container.h"
#include "home/settings/server_controls.h"
#include "home/settings/settings_actions.h"

namespace kvr {

void createSettingsSingletons(Container &container)
{
    new SettingsActions(container, &container);
    new ServerControls(container, &container);
}

} // namespace kvr
