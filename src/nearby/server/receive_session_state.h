#pragma once

#include "model/record/record.h"
#include "model/nearby/device.h"
#include "nearby/transfer/file_dto.h"
#include "nearby/transfer/transfer_status.h"

#include <QCoreApplication>
#include <QFuture>
#include <QMap>
#include <QPromise>

#include <memory>
#include <optional>

namespace kvr {

// The user's answer to an offer: the accepted file ids with the names they
// are saved under (possibly none), a refusal, or no answer at all because the
// offer went away (the sender cancelled, the session was closed).
struct ReceiveAnswer {
    enum class Kind { accepted, declined, abandoned };
    Kind kind = Kind::abandoned;
    QMap<QString, QString> selection; // file id → desired name
};

// Carries exactly one answer from the receive page to the waiting offer.
// Dropped unanswered (the session closed, the server stopped), it answers
// `abandoned` from the event loop, never from inside the state change that
// dropped it, so the offer never hangs.
class ReceiveAnswerStream {
public:
    ReceiveAnswerStream() : m_promise(std::make_shared<QPromise<ReceiveAnswer>>()) { m_promise->start(); }
    ~ReceiveAnswerStream()
    {
        if (m_answered)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [promise = m_promise] {
                promise->addResult(ReceiveAnswer{});
                promise->finish();
            },
            Qt::QueuedConnection);
    }
    ReceiveAnswerStream(const ReceiveAnswerStream &) = delete;
    ReceiveAnswerStream &operator=(const ReceiveAnswerStream &) = delete;

    QFuture<ReceiveAnswer> future() { return m_promise->future(); }
    // Only the first answer counts.
    void answer(const ReceiveAnswer &answer)
    {
        if (m_answered)
            return;
        m_answered = true;
        m_promise->addResult(answer);
        m_promise->finish();
    }

private:
    std::shared_ptr<QPromise<ReceiveAnswer>> m_promise;
    bool m_answered = false;
};

// One offered file on the receiving side.
struct ReceivingFile {
    FileDto file;
    FileStatus status = FileStatus::queue;
    std::optional<QString> token; // one-time upload token; cleared when the upload starts
    // The name it is to be saved under, chosen on the receive page; once
    // saved, the name it got (numbered when the chosen one was taken).
    std::optional<QString> desiredName;
    std::optional<QString> path; // where it was saved
    bool savedToGallery = false;
    std::optional<QString> errorMessage;

    bool operator==(const ReceivingFile &) const = default;
};
// The token stays out of the printed and QML forms.
KVR_RECORD(ReceivingFile, (file, status, desiredName, path, savedToGallery, errorMessage))

// The one incoming transfer of the LAN server.
struct ReceiveSessionState {
    QString sessionId;
    SessionStatus status = SessionStatus::waiting;
    Device sender;
    // A sender that could not be proven to be the known device it names: the
    // address its offer came from (unprovenSenderAddress); empty otherwise.
    // What it sends is kept marked with it.
    QString senderUnprovenFrom;
    OrderedMap<ReceivingFile> files; // by file id, in the order of the offer
    std::optional<qint64> startTime; // monotonic ms (monotonicMs): only the duration means anything
    std::optional<qint64> endTime;
    QString destinationDirectory;
    bool saveToGallery = false;
    // Present while the session waits for the user; not part of the printed or QML form.
    std::shared_ptr<ReceiveAnswerStream> responseHandler;

    bool operator==(const ReceiveSessionState &) const = default;

    // The text of a single-text offer, else nothing.
    std::optional<QString> message() const
    {
        if (files.size() == 1 && files.first().file.fileType == FileType::text)
            return files.first().file.preview;
        return std::nullopt;
    }
    bool containsDirectories() const
    {
        for (const auto &f : files)
            if (f.file.fileName.contains(QLatin1Char('/')))
                return true;
        return false;
    }
};
KVR_RECORD(ReceiveSessionState,
           (sessionId, status, sender, senderUnprovenFrom, files, startTime, endTime, destinationDirectory,
            saveToGallery))

} // namespace kvr
