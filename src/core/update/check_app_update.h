#pragma once

#include "core/update/appcast_updater.h"

#include <QFuture>

namespace kvr {

class Container;

// Looks for a new version as the desktop does: through the appcast updater,
// in the background or with its dialog. Without a feed address nothing is
// asked and, with `showTips`, the toast "linux不支持自动升级" says so. An
// error of the updater reaches the caller.
QFuture<UpdateCheckResult> checkAppUpdate(Container &container, bool background = false, bool showTips = false);

// Tells the result of a check that found no newer version: the toast
// "当前已是最新版本" while `appUpdateProvider` holds no release.
void showUpdateDialog(Container &container);

} // namespace kvr
