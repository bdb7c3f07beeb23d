#pragma once

#include "home/common/map_row_model.h"
#include "home/progress/transfer_figures.h"
#include "nearby/server/receive_session_state.h"
#include "nearby/send/send_session_state.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <optional>

namespace kvr {

class Container;
class ScreenKeepAwake;

// The view state and operations of the progress page (QML type
// `ProgressPageModel`, import Qinghedu). It shows the one session the
// page was opened for: the receive session when its id is `sessionId`,
// otherwise the send session stored under `sessionId`; it never shows or
// cancels another session. Its figures are rebuilt on every change of the
// progress, the server or the send sessions.
class ProgressPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString sessionId READ sessionId WRITE setSessionId NOTIFY changed)
    Q_PROPERTY(bool closeSessionOnClose MEMBER m_closeSessionOnClose NOTIFY changed)
    Q_PROPERTY(int navId MEMBER m_navId NOTIFY changed)

    Q_PROPERTY(bool hasSession READ hasSession NOTIFY changed)
    Q_PROPERTY(bool receiving READ receiving NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    // The card's line for the session's status ("总进度 (…)", "已完成", …) and
    // whether it is still under way (the leave button cancels then).
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(QString destinationDirectory READ destinationDirectory NOTIFY changed)
    Q_PROPERTY(QString sendErrorMessage READ sendErrorMessage NOTIFY changed)
    // One row per file of the session, changed row by row: id, name,
    // sizeText, fileType, status, progress, path, errorMessage, canOpen, and
    // what the screen draws of its status: statusText, inProgress (a bar in
    // place of the text), skipped, failed (and `entry`, the whole row).
    Q_PROPERTY(QAbstractItemModel *fileRows READ fileRows CONSTANT)
    Q_PROPERTY(int finishedCount READ finishedCount NOTIFY changed)
    Q_PROPERTY(int countedFiles READ countedFiles NOTIFY changed)
    Q_PROPERTY(QString transferredText READ transferredText NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(QString speedText READ speedText NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(double overallProgress READ overallProgress NOTIFY changed)
public:
    using Clock = std::function<qint64()>;

    explicit ProgressPageModel(QObject *parent = nullptr);
    ProgressPageModel(Container &container, QObject *parent = nullptr);
    ~ProgressPageModel() override;

    QString sessionId() const { return m_sessionId; }
    void setSessionId(const QString &id);

    bool hasSession() const { return m_status.has_value(); }
    bool receiving() const { return m_receiving; }
    QString status() const;
    QString statusText() const;
    bool sending() const { return m_status == SessionStatus::sending; }
    QString destinationDirectory() const { return m_destination; }
    QString sendErrorMessage() const { return m_sendError; }
    MapRowModel *fileRows() const { return m_fileRows; }
    int finishedCount() const { return m_finishedCount; }
    int countedFiles() const { return int(m_counted.size()); }
    QString transferredText() const;
    // "-" while the total is not known yet.
    QString totalText() const;
    // Empty while there is no speed.
    QString speedText() const;
    // "-" before the first computation.
    QString remainingText() const { return m_remaining.text().value_or(QStringLiteral("-")); }
    double overallProgress() const;

    // After the first frame: keeps the display awake and takes the files
    // whose size makes the total.
    Q_INVOKABLE void start();
    // The finish/cancel button: asks first while sending, then ends this
    // page's session and closes the page.
    Q_INVOKABLE void leave();
    // The back action. False lets the navigator close the page at once (the
    // session goes on when it is sending); true when the page answers it
    // itself through leave().
    Q_INVOKABLE bool handleBack();

    // The leave procedure: answers whether the page may close; on yes the
    // page's own session has been cancelled.
    QFuture<bool> askCancelConfirmation();
    // Tests replace the clock (monotonic ms, as the sessions' times).
    void setClock(Clock clock) { m_clock = std::move(clock); }

signals:
    void changed();

private:
    void watch();
    void rebuild();
    void cancelOwnSession();
    Container &container() const { return *m_container; }

    Container *m_container = nullptr;
    ScreenKeepAwake *m_keepAwake = nullptr;
    MapRowModel *m_fileRows = nullptr;
    Clock m_clock;
    QString m_sessionId;
    bool m_closeSessionOnClose = false;
    int m_navId = 0;

    // Taken by start().
    QList<FileDto> m_startFiles;
    QSet<QString> m_counted;
    qint64 m_totalBytes = std::numeric_limits<qint64>::max();
    bool m_started = false;

    // Rebuilt. No copy of a session is kept: it would share the session's
    // file list, and the next change to the session would then copy it.
    bool m_receiving = false;
    QString m_destination;
    QString m_sendError;
    std::optional<SessionStatus> m_status;
    QTimer m_rebuildLater;
    // Rebuilds once a second while the session sends.
    QTimer m_tick;
    QElapsedTimer m_sinceRebuild;
    int m_finishedCount = 0;
    bool m_anyArrived = false; // a file of the session is finished
    qint64 m_transferred = 0;
    std::optional<qint64> m_speed;
    RemainingTime m_remaining;
};

} // namespace kvr
