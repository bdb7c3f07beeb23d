#include "database/database_holder.h"

#include <memory>

namespace kvr {

AppDatabase &DatabaseHolder::get()
{
    // Its deleter finishes the queued statements and joins the database thread.
    static std::unique_ptr<AppDatabase> slot;
    if (!slot)
        slot = std::make_unique<AppDatabase>();
    return *slot;
}

} // namespace kvr
