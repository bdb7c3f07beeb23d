#include "send_session_driver.h"

#include "nearby/send/send_notifier.h"

#include <QFileInfo>

namespace kvr::bench {

QFuture<SendOutcome> sendWithSession(Container &container, const Device &target, const QStringList &paths)
{
    QList<CrossFile> files;
    files.reserve(paths.size());
    for (const QString &path : paths) {
        const QFileInfo info(path);
        CrossFile file;
        file.name = info.fileName();
        file.fileType = FileType::other;
        file.size = info.size();
        file.path = path;
        file.lastModifiedMilli = info.lastModified().toMSecsSinceEpoch();
        files << file;
    }

    auto &sender = container.read(sendProvider);
    // The session leaves the state when it finishes; keep the sight of it
    // at its end. Only the end is kept: holding a copy while the session
    // goes on would make each of its changes copy the whole file list.
    auto last = std::make_shared<std::optional<SendSessionState>>();
    auto id = std::make_shared<QString>();
    auto watch = std::make_shared<QMetaObject::Connection>();
    *watch = QObject::connect(&sender, &NotifierBase::stateChanged, &sender, [&sender, last, id] {
        if (id->isEmpty())
            return;
        auto now = sender.session(*id); // shares the file list until this returns
        if (now && now->status != SessionStatus::waiting && now->status != SessionStatus::sending)
            *last = std::move(now);
    });

    SendStart start = sender.startSession(target, files);
    *id = start.sessionId;
    if (auto now = sender.session(*id))
        *last = std::move(now);
    return start.done.then(&sender, [last, watch] {
        QObject::disconnect(*watch);
        SendOutcome outcome;
        if (!last->has_value()) {
            outcome.firstError = QStringLiteral("the session never showed in the state");
            return outcome;
        }
        const SendSessionState &session = **last;
        if (session.status != SessionStatus::finished && session.status != SessionStatus::finishedWithErrors)
            outcome.firstError = QStringLiteral("session ended as %1").arg(enumName(session.status));
        if (session.errorMessage)
            outcome.firstError = *session.errorMessage;
        for (const SendingFile &file : session.files) {
            if (file.status == FileStatus::finished) {
                ++outcome.finished;
                outcome.bytes += file.file.size;
            } else if (file.status == FileStatus::failed) {
                ++outcome.failed;
                if (outcome.firstError.isEmpty() && file.errorMessage)
                    outcome.firstError = *file.errorMessage;
            }
        }
        return outcome;
    });
}

} // namespace kvr::bench
