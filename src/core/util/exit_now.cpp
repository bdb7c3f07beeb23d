/*
 * Keeps a mutex-guarded list of live hooks, which constructors join and destructors leave. Ending
 * the process copies their functions, runs them, flushes the log and calls _exit, which skips
 * static destructors and atexit handlers.
 */
#include "core/util/exit_now.h"

#include "core/logging/logger_manager.h"

#include <QList>

#include <mutex>

#include <unistd.h>

namespace kvr {

namespace {

std::mutex &hooksMutex()
{
    // Created on first use, so a hook that is itself a static object can register during start-up.
    static std::mutex mutex;
    return mutex;
}

// Leaked on purpose: hooks can outlive static destruction.
QList<ExitHook *> &hooks()
{
    static auto *list = new QList<ExitHook *>;
    return *list;
}

} // namespace

ExitHook::ExitHook(std::function<void()> run) : m_run(std::move(run))
{
    std::lock_guard lock(hooksMutex());
    hooks().append(this);
}

ExitHook::~ExitHook()
{
    std::lock_guard lock(hooksMutex());
    hooks().removeOne(this);
}

void runExitHooks()
{
    QList<std::function<void()>> runs;
    {
        std::lock_guard lock(hooksMutex());
        for (auto it = hooks().crbegin(); it != hooks().crend(); ++it)
            runs.append((*it)->m_run);
    }
    // Unlocked: a hook may wait on another thread.
    for (const auto &run : std::as_const(runs))
        run();
}

void exitNow(int code)
{
    runExitHooks();
    // Flushed after the hooks, so that lines they log are written too.
    LoggerManager::instance().flush();
    _exit(code);
}

} // namespace kvr
