#include "core/logging/in_app_logs.h"

#include "core/logging/logger.h"

namespace kvr {

void InAppLogNotifier::addLog(const QString &text)
{
    Logger(m_loggerName).info(text);
    if (state().size() >= kMaxEntries)
        return; // full: the first entries stay, the line is only in the file
    QString kept = text;
    if (kept.size() > kMaxEntryLength) {
        kept.truncate(kMaxEntryLength);
        if (kept.back().isHighSurrogate())
            kept.chop(1);
        kept += QStringLiteral(" … (%1 more characters in the log file)").arg(text.size() - kept.size());
    }
    mutateState([&kept](QList<LogEntry> &entries) { entries.append({QDateTime::currentDateTime(), std::move(kept)}); });
}

void InAppLogNotifier::clear() { setState({}); }

} // namespace kvr
