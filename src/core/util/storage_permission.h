#pragma once

namespace kvr {

// Asks for access to shared storage where the platform needs it. The desktop
// asks for nothing, so the answer is always true.
bool requestStoragePermission(bool showTips = true);

} // namespace kvr
