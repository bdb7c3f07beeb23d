#pragma once

#include <functional>

namespace kvr {

// Ends the process at once, as the application always ends: nothing is
// stopped or destroyed. What must not be lost is finished first: the exit
// hooks run (the last registered first), then the log lines still on their
// way are written.
[[noreturn]] void exitNow(int code);

// Work to finish before exitNow ends the process, such as database writes
// still queued, for as long as the hook lives. Hooks run on the thread that
// calls exitNow (the main thread) and must not take long.
class ExitHook {
public:
    explicit ExitHook(std::function<void()> run);
    ~ExitHook();
    ExitHook(const ExitHook &) = delete;
    ExitHook &operator=(const ExitHook &) = delete;

private:
    std::function<void()> m_run;
    friend void runExitHooks();
};

// What exitNow runs before it ends the process; on its own for tests.
void runExitHooks();

} // namespace kvr
