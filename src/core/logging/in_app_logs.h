#pragma once

#include "model/record/record.h"
#include "core/state/container.h"

namespace kvr {

// One line of an in-memory log.
struct LogEntry {
    QDateTime timestamp;
    QString log;

    bool operator==(const LogEntry &) const = default;
};
KVR_RECORD(LogEntry, (timestamp, log))

// A short in-memory log for the debug screens. addLog also writes the text to
// the day's log file; at most 100 entries are kept (the oldest stay) until clear().
// An entry keeps the start of a long text only (the file has all of it): the
// body of an offer of many files is one line of several megabytes, and the
// first entries stay for the life of the application.
class InAppLogNotifier : public Notifier<QList<LogEntry>> {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 100;
    static constexpr qsizetype kMaxEntryLength = 4096; // characters of a text kept in memory
    Q_INVOKABLE void addLog(const QString &text);
    Q_INVOKABLE void clear();

protected:
    explicit InAppLogNotifier(QString loggerName) : m_loggerName(std::move(loggerName)) {}
    QList<LogEntry> build() override { return {}; }

private:
    QString m_loggerName;
};

// Filled by the peer-protocol HTTP client.
class HttpLogsNotifier : public InAppLogNotifier {
    Q_OBJECT
public:
    HttpLogsNotifier() : InAppLogNotifier(QStringLiteral("HTTP")) {}
};

// Filled by discovery, the subnet scan and the connect and register exchanges.
class DiscoveryLogsNotifier : public InAppLogNotifier {
    Q_OBJECT
public:
    DiscoveryLogsNotifier() : InAppLogNotifier(QStringLiteral("Discovery")) {}
};

inline const NotifierProvider<HttpLogsNotifier> httpLogsProvider{"httpLogsProvider"};
inline const NotifierProvider<DiscoveryLogsNotifier> discoveryLogsProvider{"discoveryLogsProvider"};

} // namespace kvr
