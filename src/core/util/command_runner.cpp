/*
 * Looks programs up in a stored list of folders and starts them through QProcess, handing them
 * that list as PATH. run() ties a heap-allocated process to a shared promise: whichever signal
 * reports the end fills in the result, finishes the promise and disposes of the process.
 * startDetached() uses the same lookup and environment but reports only whether the start
 * succeeded.
 */
#include "core/util/command_runner.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QPromise>
#include <QStandardPaths>

#include <memory>

namespace kvr {

namespace {

QStringList defaultSearchPath()
{
    QStringList folders = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const char *system : {"/usr/local/sbin", "/usr/sbin", "/sbin"}) {
        // A system folder already named in PATH keeps its earlier place and is not added twice.
        if (!folders.contains(QLatin1String(system)))
            folders.append(QLatin1String(system));
    }
    return folders;
}

} // namespace

CommandRunner::CommandRunner() : m_searchPath(defaultSearchPath()) {}

CommandRunner::CommandRunner(QStringList searchPath) : m_searchPath(std::move(searchPath)) {}

QString CommandRunner::find(const QString &program) const
{
    // findExecutable() falls back to the process's own PATH when given an empty list, so an empty
    // search path has to be answered here to mean that nothing is found.
    if (m_searchPath.isEmpty())
        return {};
    return QStandardPaths::findExecutable(program, m_searchPath);
}

QFuture<CommandResult> CommandRunner::run(const QString &program, const QStringList &arguments) const
{
    auto promise = std::make_shared<QPromise<CommandResult>>();
    promise->start();
    QFuture<CommandResult> future = promise->future();
    const QString path = find(program);
    if (path.isEmpty()) {
        // The default result has started false and exit code -1; the future is already finished
        // when the caller receives it.
        promise->addResult(CommandResult{});
        promise->finish();
        return future;
    }
    auto *process = new QProcess();
    process->setProgram(path);
    process->setArguments(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), m_searchPath.join(QLatin1Char(':')));
    process->setProcessEnvironment(environment);
    // A program that reads its input meets end of file at once instead of waiting.
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, promise](int exitCode, QProcess::ExitStatus status) {
                         CommandResult result;
                         result.started = true;
                         // A crash gives -1 with started true, which tells it apart from a program
                         // that never ran.
                         result.exitCode = status == QProcess::NormalExit ? exitCode : -1;
                         result.output = process->readAllStandardOutput();
                         result.errorOutput = process->readAllStandardError();
                         promise->addResult(result);
                         promise->finish();
                         // The process is still emitting its signal here, so deletion waits for
                         // the event loop.
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, promise](QProcess::ProcessError error) {
        // Other errors, such as a crash, are still followed by finished(), which completes the
        // promise; only a failed start never emits it.
        if (error != QProcess::FailedToStart)
            return;
        CommandResult result;
        result.errorOutput = process->errorString().toUtf8();
        promise->addResult(result);
        promise->finish();
        process->deleteLater();
    });
    // Started last, so that both handlers are connected before any failure can be reported.
    process->start();
    return future;
}

bool CommandRunner::startDetached(const QString &program, const QStringList &arguments) const
{
    const QString path = find(program);
    if (path.isEmpty())
        return false;
    // A local object is enough, since a detached program outlives the QProcess that launched it.
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), m_searchPath.join(QLatin1Char(':')));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace kvr
