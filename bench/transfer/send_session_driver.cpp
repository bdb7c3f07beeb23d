#include "send_session_driver.h"

#include "nearby/send/send_notifier.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace kvr::bench {

namespace {

SendOutcome outcomeOf(const SendSessionState &session)
{
    SendOutcome outcome;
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
}

} // namespace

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
    // The session leaves the state when it finishes: its outcome is read at
    // its end. Only the counts are kept, not the session: a copy held past
    // the end would keep its whole file list alive (and one held while the
    // session goes on would make each of its changes copy that list).
    auto outcome = std::make_shared<std::optional<SendOutcome>>();
    auto id = std::make_shared<QString>();
    // The time until the receiver's answer: the offer prepared, sent, read and answered.
    auto clock = std::make_shared<QElapsedTimer>();
    auto answeredAfter = std::make_shared<double>(-1);
    clock->start();
    const auto look = [&sender, outcome, id, clock, answeredAfter] {
        if (id->isEmpty() || outcome->has_value())
            return;
        const auto now = sender.session(*id); // shares the file list until this returns
        if (now && now->status != SessionStatus::waiting && *answeredAfter < 0)
            *answeredAfter = double(clock->nsecsElapsed()) / 1e9;
        if (now && now->status != SessionStatus::waiting && now->status != SessionStatus::sending) {
            *outcome = outcomeOf(*now);
            (*outcome)->offerSeconds = *answeredAfter;
        }
    };
    auto watch = std::make_shared<QMetaObject::Connection>(
        QObject::connect(&sender, &NotifierBase::stateChanged, &sender, look));

    SendStart start = sender.startSession(target, files);
    *id = start.sessionId;
    look();
    return start.done.then(&sender, [outcome, watch] {
        QObject::disconnect(*watch);
        if (!outcome->has_value()) {
            SendOutcome none;
            none.firstError = QStringLiteral("the session never showed in the state");
            return none;
        }
        return **outcome;
    });
}

} // namespace kvr::bench
