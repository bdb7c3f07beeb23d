#pragma once

#include "nearby/http/http_router.h"
#include "nearby/server/receive_session_state.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kvr {

class FileSaver;
class ReceiveSession;
class ServerNotifier;

// The "upload" route: one accepted file's bytes, streamed to the receive
// folder, and the end of the session once every file has settled.
class UploadController {
public:
    UploadController(ServerNotifier &server, ReceiveSession &session);

    ~UploadController();

    QFuture<HttpServerResponse> upload(const HttpServerRequest &request);
    // Network thread: a small upload whose body came whole with its header,
    // checked against the session as the main thread last published it, is
    // taken here, its file made and written on a file thread; anything else
    // is left (nothing) to upload() on the main thread.
    std::optional<QFuture<HttpServerResponse>> uploadEarly(const HttpServerRequest &request);

private:
    struct Snapshot;
    std::shared_ptr<const Snapshot> snapshot() const;
    // Keeps the snapshot in step with the session (main thread).
    void publishSnapshot();
    // Whether the token is the file's and this call is the first to serve it.
    static bool claimToken(const Snapshot &snapshot, const QString &fileId, const QString &token);
    // The file's upload began: the state shows it and the session's idle time restarts.
    void begin(const QString &sessionId, const QString &fileId);
    // Pipes the body into the file create makes; begun: begin() was called.
    QFuture<HttpServerResponse> save(const HttpServerRequest &request, const ReceivingFile &file, const QString &id,
                                     const Device &sender, const QString &unprovenFrom,
                                     std::function<std::shared_ptr<FileSaver>()> create, bool begun);
    // A saved file's history row and settling; answered: its 200 went out
    // already. Answers what the upload is to be answered otherwise.
    // `unprovenFrom`: the session's senderUnprovenFrom.
    HttpServerResponse recordSaved(const ReceivingFile &file, const QString &sessionId, const Device &sender,
                                   const QString &unprovenFrom, const QString &path, bool answered);

    ServerNotifier &m_server;
    ReceiveSession &m_session;
    mutable std::mutex m_snapshotMutex;
    std::shared_ptr<const Snapshot> m_snapshot;
};

} // namespace kvr
