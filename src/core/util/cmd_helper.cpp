/*
 * Packs a list of commands into one shell line for pkexec and lets the runner's result pass
 * through a continuation that logs a failed start.
 */
#include "core/util/cmd_helper.h"

#include "core/logging/logger.h"

namespace kvr {

static const Logger log(QStringLiteral("CmdHelper"));

QFuture<CommandResult> runCommandAsAdmin(const CommandRunner &runner, const QStringList &commands)
{
    // The shell stops at the first command that fails. Commands are joined without quoting, so
    // each must already be valid shell text.
    return runner
        .run(QStringLiteral("pkexec"),
             {QStringLiteral("/bin/sh"), QStringLiteral("-c"), commands.join(QStringLiteral(" && "))})
        .then([](const CommandResult &result) {
            // A nonzero exit code is not logged here; the caller finds it in the result. Empty
            // error output is what run() leaves when the lookup found no program.
            if (!result.started)
                log.warning(QStringLiteral("Could not run command as admin"),
                            result.errorOutput.isEmpty() ? QStringLiteral("pkexec was not found")
                                                         : QString::fromUtf8(result.errorOutput));
            return result;
        });
}

} // namespace kvr
