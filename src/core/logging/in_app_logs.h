#pragma once

#include "model/record/record.h"
#include "core/state/container.h"
#include "core/state/typed_state.h"

namespace kvr {

// One line of an in-memory log (QML: `logEntry`, the time as ISO text as in
// the record's JSON).
struct LogEntry {
    Q_GADGET
    Q_PROPERTY(QString timestamp READ timestampText CONSTANT)
    Q_PROPERTY(QString log MEMBER log CONSTANT)
public:
    QDateTime timestamp;
    QString log;

    bool operator==(const LogEntry &) const = default;
    QString timestampText() const { return toJsonValue(timestamp).toString(); }
};
KVR_RECORD(LogEntry, (timestamp, log))

// A short in-memory log for the debug screens. addLog also writes the text to
// the day's log file; at most 100 entries are kept (the oldest stay) until clear().
// An entry keeps the start of a long text only (the file has all of it): the
// body of an offer of many files is one line of several megabytes, and the
// first entries stay for the life of the application.
class InAppLogNotifier : public KVR_TYPED_NOTIFIER(QList<LogEntry>) {
    Q_OBJECT
    Q_PROPERTY(QList<kvr::LogEntry> state READ state NOTIFY stateChanged)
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
class HttpLogsNotifier : public kvr::InAppLogNotifier {
    Q_OBJECT
public:
    HttpLogsNotifier() : InAppLogNotifier(QStringLiteral("HTTP")) {}
};

// Filled by discovery, the subnet scan and the connect and register exchanges.
class DiscoveryLogsNotifier : public kvr::InAppLogNotifier {
    Q_OBJECT
public:
    DiscoveryLogsNotifier() : InAppLogNotifier(QStringLiteral("Discovery")) {}
};

// QML: singletons `HttpLogs` and `DiscoveryLogs` (their base is named in
// full for qmltyperegistrar, which finds a base class only by its full name).
inline const NotifierProvider<HttpLogsNotifier> httpLogsProvider{"httpLogsProvider"};
inline const NotifierProvider<DiscoveryLogsNotifier> discoveryLogsProvider{"discoveryLogsProvider"};

} // namespace kvr
