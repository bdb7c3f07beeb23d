#include "core/util/cmd_helper.h"

#include "core/logging/logger.h"

#include <QProcess>

namespace kvr {

static const Logger log(QStringLiteral("CmdHelper"));

bool runCommandAsAdmin(const QStringList &commands)
{
    QProcess process;
    process.setProgram(QStringLiteral("pkexec"));
    process.setArguments({QStringLiteral("sh"), QStringLiteral("-c"), commands.join(QStringLiteral(" && "))});
    process.setStandardInputFile(QProcess::nullDevice());
    if (process.startDetached())
        return true;
    QString error = process.errorString();
    if (error.isEmpty() || error == QLatin1String("Unknown error"))
        error = QStringLiteral("pkexec could not be started");
    log.warning(QStringLiteral("Could not run command as admin"), error);
    return false;
}

} // namespace kvr
