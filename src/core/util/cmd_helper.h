#pragma once

#include <QStringList>

namespace kvr {

// Runs fixed commands with administrator rights: "pkexec sh -c" with the
// commands joined by " && ", started detached so the polkit agent asks the
// user. Returns whether the program started; a failure is logged, never thrown.
bool runCommandAsAdmin(const QStringList &commands);

} // namespace kvr
