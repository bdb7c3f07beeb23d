#include "core/logging/in_app_logs.h"

#include "core/logging/logger.h"

namespace kvr {

void InAppLogNotifier::addLog(const QString &text)
{
    Logger(m_loggerName).info(text);
    QList<LogEntry> next = state();
    next.append({QDateTime::currentDateTime(), text});
    setState(next.mid(0, kMaxEntries));
}

void InAppLogNotifier::clear() { setState({}); }

} // namespace kvr
