#pragma once

#include "model/record/ordered_map.h"
#include "model/record/record.h"
#include "nearby/transfer/file_dto.h"

#include <QCoreApplication>
#include <QStringList>

#include <functional>
#include <memory>

namespace kvr {

// Carries the user's one answer (accept or decline) to a browser that asked
// for the shared files. Dropped unanswered (the server stopped or
// restarted), it answers false from the event loop, so no request hangs on it.
class WebSendAnswer {
public:
    WebSendAnswer() = default;
    ~WebSendAnswer()
    {
        if (m_answered || m_waiters.isEmpty())
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [waiters = m_waiters] {
                for (const auto &waiter : waiters)
                    waiter(false);
            },
            Qt::QueuedConnection);
    }
    WebSendAnswer(const WebSendAnswer &) = delete;
    WebSendAnswer &operator=(const WebSendAnswer &) = delete;

    void wait(std::function<void(bool)> waiter) { m_waiters.append(std::move(waiter)); }
    // Only the first answer counts.
    void answer(bool accepted)
    {
        if (m_answered)
            return;
        m_answered = true;
        const auto waiters = std::exchange(m_waiters, {});
        for (const auto &waiter : waiters)
            waiter(accepted);
    }

private:
    QList<std::function<void(bool)>> m_waiters;
    bool m_answered = false;
};

// One browser that asked for the shared files.
struct WebSendSession {
    QString sessionId;
    // Present while the browser waits for the user's answer; absent once it
    // was accepted. Not part of the printed or QML form.
    std::shared_ptr<WebSendAnswer> responseHandler;
    QString ip;
    QString deviceInfo; // the browser and its system, as the page shows it
    // The files whose latest download broke off (its connection ended before
    // the whole file went), until a download of the same file completes.
    QStringList brokenFileIds;

    bool operator==(const WebSendSession &) const = default;
    bool waiting() const { return responseHandler != nullptr; }
};
KVR_RECORD(WebSendSession, (sessionId, ip, deviceInfo, brokenFileIds))

// One shared file.
struct WebSendFile {
    FileDto file;
    std::optional<QString> path;     // the file on disk
    std::optional<QByteArray> bytes; // in memory (outbox texts); served instead of the file

    bool operator==(const WebSendFile &) const = default;
};
KVR_RECORD(WebSendFile, (file, path, bytes))

// The browser download page while it is served.
struct WebSendState {
    OrderedMap<WebSendSession> sessions; // by session id, in the order the requests came
    OrderedMap<WebSendFile> files;       // by file id, in the order they were given

    bool operator==(const WebSendState &) const = default;
};
KVR_RECORD(WebSendState, (sessions, files))

} // namespace kvr
