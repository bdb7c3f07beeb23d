/*
 * Creates the desktop shell service, leaving its lifetime to the container it receives.
 */
#include "platform/linux/platform_qml.h"

#include "core/state/container.h"
#include "platform/linux/desktop_shell_service.h"

namespace kvr {

void createPlatformSingletons(Container &container) { new DesktopShellService(&container); }

} // namespace kvr
