#pragma once

#include "core/util/command_runner.h"

#include <QFuture>
#include <QStringList>

namespace kvr {

// Runs fixed commands with administrator rights: "pkexec /bin/sh -c" with
// the commands joined by " && ", so the desktop's polkit agent asks the user
// once. The future tells how it ended: pkexec answers 126 when the user
// dismissed the question and 127 when the user is not allowed. A pkexec
// that cannot be found or started is logged, never thrown.
QFuture<CommandResult> runCommandAsAdmin(const CommandRunner &runner, const QStringList &commands);

} // namespace kvr
