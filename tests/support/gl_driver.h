#pragma once

namespace kvr::test {

// Keeps the Mesa DRI drivers loaded in this process (swrast_dri.so and its
// kind) until it ends. Mesa's GLX unloads its driver when the X display is
// closed, as the application object goes, before LeakSanitizer looks at the
// heap: the driver's static pointers are gone with it (its heap of
// executable memory becomes unreachable) and its frames lose their names, so
// no suppression could match them. Loaded, the driver's memory stays
// reachable, and a real leak in it is reported under the driver's name.
// Call while a window has drawn on an X display; without a DRI driver loaded
// it does nothing.
void keepGlDriversLoaded();

} // namespace kvr::test
