#pragma once

#include "model/record/record.h"
#include "nearby/http/http_request.h"
#include "model/nearby/device.h"
#include "nearby/transfer/file_dto.h"
#include "nearby/transfer/transfer_status.h"

#include <memory>
#include <optional>

namespace kvr {

// One chosen file of an outgoing session.
struct SendingFile {
    FileDto file; // as offered; file.id is the file id
    FileStatus status = FileStatus::queue;
    std::optional<QString> token;    // the receiver's upload token; absent when not accepted
    std::optional<QString> path;     // read as a stream when uploading
    std::optional<QByteArray> bytes; // in-memory content, used only without a path
    std::optional<QString> errorMessage;

    bool operator==(const SendingFile &) const = default;
};
// The token and the content stay out of the printed and QML forms.
KVR_RECORD(SendingFile, (file, status, path, errorMessage))

// One outgoing transfer to a peer.
struct SendSessionState {
    QString sessionId;                      // local id; the key in the progress store too
    std::optional<QString> remoteSessionId; // the receiver's id; never for "1.0" peers
    bool background = false;                // a background session requests no pages
    SessionStatus status = SessionStatus::waiting;
    Device target;
    QList<SendingFile> files;        // in the chosen order
    std::optional<qint64> startTime; // monotonic ms (monotonicMs) when the uploads began
    std::optional<qint64> endTime;   // monotonic ms when finished or cancelled by the receiver
    // Aborts the request in flight: the offer, then the current upload. Not
    // part of the printed or QML form.
    std::shared_ptr<HttpCancelHandle> cancelToken;
    std::optional<QString> errorMessage; // why the offer failed

    bool operator==(const SendSessionState &) const = default;

    const SendingFile *file(const QString &fileId) const
    {
        for (const SendingFile &f : files)
            if (f.file.id == fileId)
                return &f;
        return nullptr;
    }
};
KVR_RECORD(SendSessionState,
           (sessionId, remoteSessionId, background, status, target, files, startTime, endTime, errorMessage))

} // namespace kvr
