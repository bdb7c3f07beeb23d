#pragma once

#include <QStringList>

namespace kvr {

class PersistenceService;

// The start-up work between opening the settings store and creating the state
// container: the log, the build number, the plural rules, the default receive folder and the single-instance call (which ends
// this process with code 0 when another instance answered). Answers whether
// the window is to stay hidden (started at login with "stay hidden" on).
bool preInit(const PersistenceService &service, const QStringList &args);

// The build number read at start-up.
QString buildNumber();

} // namespace kvr
