#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

namespace kvr::test {

// Keeps every log message from its creation on, from any thread, so that a
// test can wait for the line that shows something happened:
//     LogWatch log;
//     ... act ...
//     QVERIFY(waitUntil([&] { return log.seen("Update check failed"); }));
class LogWatch {
public:
    LogWatch();
    ~LogWatch();
    LogWatch(const LogWatch &) = delete;
    LogWatch &operator=(const LogWatch &) = delete;

    // Whether a message containing `text` was logged.
    bool seen(const QString &text) const;
    // How many messages contain `text`.
    qsizetype count(const QString &text) const;

private:
    int m_listener = 0;
    mutable QMutex m_lock;
    QStringList m_messages;
};

} // namespace kvr::test
