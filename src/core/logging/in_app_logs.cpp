#include "core/logging/in_app_logs.h"

#include "core/logging/logger.h"

namespace kvr {

void InAppLogNotifier::addLog(const QString &text)
{
    Logger(m_loggerName).info(text);
    if (state().size() >= kMaxEntries)
        return; // full: the first entries stay, the line is only in the file
    mutateState([&text](QList<LogEntry> &entries) { entries.append({QDateTime::currentDateTime(), text}); });
}

void InAppLogNotifier::clear() { setState({}); }

} // namespace kvr
