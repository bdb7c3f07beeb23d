#include "core/util/exit_now.h"

#include "core/logging/logger_manager.h"

#include <unistd.h>

namespace kvr {

void exitNow(int code)
{
    LoggerManager::instance().flush();
    _exit(code);
}

} // namespace kvr
