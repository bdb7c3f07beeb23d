#include "database/database_holder.h"

#include "core/logging/logger.h"
#include "core/util/exit_now.h"

#include <chrono>
#include <memory>

namespace kvr {

static const Logger log("database");

AppDatabase &DatabaseHolder::get()
{
    // Its deleter finishes the queued statements and joins the database thread.
    static std::unique_ptr<AppDatabase> slot;
    // The application ends without destroying anything (see exitNow): the
    // statements still queued run first, for a few seconds at most.
    static std::unique_ptr<ExitHook> finishWrites;
    if (!slot) {
        slot = std::make_unique<AppDatabase>();
        finishWrites = std::make_unique<ExitHook>([] {
            if (!slot->drain(std::chrono::seconds(3)))
                log.warning(QStringLiteral("Quit before the database finished its writes"));
        });
    }
    return *slot;
}

} // namespace kvr
