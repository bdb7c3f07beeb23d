/*
 * Carries out one-press fixes and picks the one for a platform. A FixButton settles its action
 * when it is built; running an action either calls a callback at once or passes shell commands to
 * runFrom, which chains one process to the next and finishes a shared promise after the last. The
 * future therefore tells that the commands have ended, not that they succeeded.
 */
#include "home/about/fix_actions.h"

#include <QProcess>
#include <QPromise>

namespace kvr {

QFuture<void> FreeFixAction::runFix()
{
    m_callback();
    return QtFuture::makeReadyFuture();
}

namespace {

// Runs commands[index..] one after the other, then finishes the promise.
void runFrom(const QStringList &commands, qsizetype index, const std::shared_ptr<QPromise<void>> &promise)
{
    // An empty command list lands here at once, so its future is already finished when runFix
    // returns.
    if (index >= commands.size()) {
        promise->finish();
        return;
    }
    auto *process = new QProcess();
    process->setProgram(QStringLiteral("/bin/sh"));
    process->setArguments({QStringLiteral("-c"), commands[index]});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Holds its own copies because runFrom has returned by the time the process ends. deleteLater
    // is used since this runs inside a signal of that same process.
    auto next = [commands, index, promise, process] {
        process->deleteLater();
        runFrom(commands, index + 1, promise);
    };
    QObject::connect(process, &QProcess::finished, process, next);
    // A process that failed to start emits no finished signal, so the chain moves on from here.
    // After a crash finished still comes, and advancing here too would run the next command twice.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, next](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            next();
    });
    process->start();
}

} // namespace

QFuture<void> CommandFixAction::runFix()
{
    if (m_adminPrivileges) {
        // The elevated runner exists only on Windows.
        if (currentPlatform() != TargetPlatform::windows)
            return QtFuture::makeExceptionalFuture(
                std::make_exception_ptr(FixError("Admin privileges are only implemented on Windows.")));
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    runFrom(m_commands, 0, promise);
    return promise->future();
}

FixButton::FixButton(Actions actions, TargetPlatform platform) : m_actions(std::move(actions))
{
    // The first entry for the platform wins; a later duplicate still appears in platformNames but
    // is not chosen.
    for (const auto &[candidate, action] : m_actions) {
        if (candidate == platform) {
            m_action = action;
            break;
        }
    }
}

QStringList FixButton::platformNames() const
{
    QStringList names;
    for (const auto &entry : m_actions)
        names.append(platformName(entry.first));
    return names;
}

QString platformName(TargetPlatform platform)
{
    switch (platform) {
    case TargetPlatform::android: return QStringLiteral("Android");
    case TargetPlatform::iOS: return QStringLiteral("iOS");
    case TargetPlatform::linux_: return QStringLiteral("Linux");
    case TargetPlatform::macOS: return QStringLiteral("macOS");
    case TargetPlatform::windows: return QStringLiteral("Windows");
    }
    return {};
}

} // namespace kvr
