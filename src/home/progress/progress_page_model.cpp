/*
 * Turns one transfer session, received or sent, into the figures and file rows of a progress page.
 * setSessionId() chooses the session, and start() must follow it, because start() takes the list
 * of files and the total only once. Changes of the progress, server and send notifiers are
 * gathered by a timer into calls of rebuild(), which recomputes everything from their current
 * state and emits changed(). Cancelling and leaving look the session up again by its id, so they
 * act on this session only.
 */
#include "home/progress/progress_page_model.h"

#include "core/i18n/locale_settings.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/state/container.h"
#include "core/util/monotonic_clock.h"
#include "home/progress/file_size_text.h"
#include "nearby/send/send_notifier.h"
#include "nearby/server/server_notifier.h"
#include "nearby/transfer/progress_notifier.h"
#include "platform/linux/screen_keep_awake.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace kvr {

namespace {
const Logger log("ProgressPage");
}

ProgressPageModel::ProgressPageModel(QObject *parent) : ProgressPageModel(Container::global(), parent) {}

// The key list names the roles of the file rows and has to match the keys that rebuild() puts into
// each map. Rows are told apart by file id, so a renamed file keeps its row.
ProgressPageModel::ProgressPageModel(Container &container, QObject *parent)
    : QObject(parent), m_container(&container), m_keepAwake(new ScreenKeepAwake(QDBusConnection::sessionBus(), this)),
      m_fileRows(new MapRowModel(
          {"id", "name", "sizeText", "fileType", "status", "progress", "path", "errorMessage", "canOpen", "statusText",
           "inProgress", "skipped", "failed"},
          [](const QVariantMap &row) { return row.value(QStringLiteral("id")).toString(); }, this)),
      m_clock(&monotonicMs)
{
    // The status texts follow the interface's language.
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this, &ProgressPageModel::rebuild);
    connect(m_keepAwake, &ScreenKeepAwake::failed, this,
            [](const QString &error) { log.warning(QStringLiteral("屏幕唤醒异常：") + error); });
    watch();
}

ProgressPageModel::~ProgressPageModel() = default; // the keep-awake child releases the display

namespace {
// The page follows its session at most this often: each file of a transfer
// changes the session several times, and every rebuild lists all its files.
constexpr int kRebuildIntervalMs = 100;
} // namespace

void ProgressPageModel::watch()
{
    m_tick.setInterval(int(RemainingTime::intervalMs));
    // This timer is only prepared here; rebuild() starts and stops it with the state of the
    // session.
    connect(&m_tick, &QTimer::timeout, this, [this] { rebuild(); });
    m_rebuildLater.setSingleShot(true);
    connect(&m_rebuildLater, &QTimer::timeout, this, [this] { rebuild(); });
    auto again = [this] {
        // A rebuild is already due and will read the newest state, so further changes need no
        // timer of their own. Restarting it would let a steady stream of changes put the rebuild
        // off again and again.
        if (m_rebuildLater.isActive())
            return;
        // With an interval of 100 ms, a change 30 ms after the last rebuild waits 70 ms, and one
        // after 250 ms waits 0 ms, until the event loop's next turn. Before the first rebuild the
        // full interval counts as passed.
        const qint64 since = m_sinceRebuild.isValid() ? m_sinceRebuild.elapsed() : kRebuildIntervalMs;
        m_rebuildLater.start(int(std::max<qint64>(0, kRebuildIntervalMs - since)));
    };
    connect(&container().read(progressProvider), &NotifierBase::stateChanged, this, again);
    connect(&container().read(serverProvider), &NotifierBase::stateChanged, this, again);
    connect(&container().read(sendProvider), &NotifierBase::stateChanged, this, again);
}

void ProgressPageModel::setSessionId(const QString &id)
{
    if (id == m_sessionId)
        return;
    m_sessionId = id;
    rebuild();
}

QString ProgressPageModel::status() const { return m_status ? enumName(*m_status) : QString(); }

QString ProgressPageModel::statusText() const
{
    if (!m_status)
        return QString();
    switch (*m_status) {
    case SessionStatus::sending:
        return t().text(QStringLiteral("progressPage.total.title"), QStringLiteral("总进度 (%1)")).arg(remainingText());
    case SessionStatus::finished: return t().text(QStringLiteral("general"), QStringLiteral("已完成"));
    case SessionStatus::finishedWithErrors:
        // Nothing arrived: it failed, it did not finish.
        if (!m_anyArrived)
            return m_receiving ? t().text(QStringLiteral("progressPage.total.title"), QStringLiteral("接收失败"))
                               : t().text(QStringLiteral("progressPage.total.title"), QStringLiteral("发送失败"));
        return t().text(QStringLiteral("progressPage.total.title"), QStringLiteral("已完成，但发生错误"));
    case SessionStatus::canceledBySender:
        return t().text(QStringLiteral("progressPage.total.title"), QStringLiteral("发送者已取消"));
    case SessionStatus::canceledByReceiver:
        return t().text(QStringLiteral("progressPage.total.title"), QStringLiteral("接收者已取消"));
    default: return QString();
    }
}

namespace {

// A file row's status line.
QString fileStatusText(std::optional<FileStatus> status)
{
    // A file without a known status is treated like one being sent: both give an empty line.
    switch (status.value_or(FileStatus::sending)) {
    case FileStatus::queue: return t().text(QStringLiteral("general"), QStringLiteral("队列"));
    case FileStatus::skipped: return t().text(QStringLiteral("general"), QStringLiteral("已跳过"));
    case FileStatus::failed: return t().text(QStringLiteral("general"), QStringLiteral("错误"));
    case FileStatus::finished: return t().text(QStringLiteral("general"), QStringLiteral("完成"));
    case FileStatus::sending: break;
    }
    return QString();
}

} // namespace

QString ProgressPageModel::transferredText() const { return readableFileSize(m_transferred); }

QString ProgressPageModel::totalText() const
{
    // The largest qint64 is not a real size here: it shows as "-", and overallProgress() answers 0
    // for it.
    return m_totalBytes == std::numeric_limits<qint64>::max() ? QStringLiteral("-") : readableFileSize(m_totalBytes);
}

QString ProgressPageModel::speedText() const { return m_speed ? readableFileSize(*m_speed) : QString(); }

double ProgressPageModel::overallProgress() const
{
    // A total of 0, as when every file is skipped or empty, would otherwise be a division by zero.
    // For 300 of 1200 bytes the result is 0.25.
    if (m_totalBytes <= 0 || m_totalBytes == std::numeric_limits<qint64>::max())
        return 0.0;
    return std::clamp(double(m_transferred) / double(m_totalBytes), 0.0, 1.0);
}

void ProgressPageModel::start()
{
    // A second call neither takes the files anew nor acquires the keep-awake again.
    if (m_started)
        return;
    m_started = true;
    m_keepAwake->acquire();
    m_startFiles.clear();
    m_counted.clear();
    const auto &server = container().read(serverProvider).state();
    // The receiving session is tried first, then the sending one, as in rebuild() and
    // cancelOwnSession(). If neither has this id, the page has no files and a total of 0.
    if (server && server->session && server->session->sessionId == m_sessionId) {
        for (const ReceivingFile &f : server->session->files) {
            m_startFiles << f.file;
            if (f.status != FileStatus::skipped)
                m_counted.insert(f.file.id);
        }
    } else if (const auto send = container().read(sendProvider).session(m_sessionId)) {
        for (const SendingFile &f : send->files) {
            m_startFiles << f.file;
            if (f.status != FileStatus::skipped)
                m_counted.insert(f.file.id);
        }
    }
    // Skipped files keep their rows but do not count: of files of 100, 200 and 300 bytes with the
    // second skipped, the total is 400. It is not recomputed later, so a file skipped after this
    // point stays in it.
    m_totalBytes = 0;
    for (const FileDto &file : std::as_const(m_startFiles))
        if (m_counted.contains(file.id))
            m_totalBytes += file.size;
    rebuild();
}

void ProgressPageModel::rebuild()
{
    // This run covers whatever a waiting rebuild would have shown, and the interval for the next
    // one counts from here, whether the call came from a timer or directly.
    m_rebuildLater.stop();
    m_sinceRebuild.start();
    const auto &server = container().read(serverProvider).state();
    // Points into the server notifier's state, so it must not be kept beyond this call.
    const ReceiveSessionState *receive =
        server && server->session && server->session->sessionId == m_sessionId ? &*server->session : nullptr;
    // A copy for the length of this call only (its file list is shared, not copied).
    const std::optional<SendSessionState> send =
        receive || m_sessionId.isEmpty() ? std::nullopt : container().read(sendProvider).session(m_sessionId);
    m_receiving = receive != nullptr;
    m_destination = receive ? receive->destinationDirectory : QString();
    m_sendError = send ? send->errorMessage.value_or(QString()) : QString();
    // Stays empty when no session has this id; status() and statusText() are then empty and
    // handleBack() declines.
    m_status = receive ? std::optional(receive->status) : send ? std::optional(send->status) : std::nullopt;

    const ProgressNotifier &progress = container().read(progressProvider);
    m_finishedCount = progress.getFinishedCount(m_sessionId);
    m_transferred = 0;
    m_anyArrived = false;
    QList<QVariantMap> rows;
    rows.reserve(m_startFiles.size());
    // The rows follow the files taken by start(), so they keep their order and number while the
    // session changes, and there are none before start().
    for (const FileDto &file : std::as_const(m_startFiles)) {
        const double fraction = progress.getProgress(m_sessionId, file.id);
        // Each file is rounded to whole bytes by itself: half of 1001 bytes adds 501.
        m_transferred += std::llround(fraction * double(file.size));

        QString name = file.fileName;
        std::optional<FileStatus> status;
        std::optional<QString> path;
        std::optional<QString> error;
        if (receive) {
            const auto it = receive->files.constFind(file.id);
            if (it != receive->files.cend()) {
                status = it->status;
                // The name wished for on receiving replaces the sender's, unless it is empty.
                if (it->desiredName && !it->desiredName->isEmpty())
                    name = *it->desiredName;
                // A received file gets a path only once it is finished and not saved to the
                // gallery. canOpen below depends on that path, so unfinished files cannot be
                // opened from the page.
                if (it->status == FileStatus::finished && !it->savedToGallery)
                    path = it->path;
                error = it->errorMessage;
            }
        } else if (send) {
            if (const SendingFile *f = send->file(file.id)) {
                status = f->status;
                path = f->path;
                error = f->errorMessage;
            }
        }
        // Comparing an empty status with a value gives false, so a file unknown to the session
        // counts neither as arrived nor, below, as in progress, skipped or failed.
        m_anyArrived = m_anyArrived || status == FileStatus::finished;
        rows.append(QVariantMap{
            {QStringLiteral("id"), file.id},
            {QStringLiteral("name"), name},
            {QStringLiteral("sizeText"), readableFileSize(file.size)},
            {QStringLiteral("fileType"), enumName(file.fileType)},
            {QStringLiteral("status"), status ? enumName(*status) : QString()},
            {QStringLiteral("progress"), fraction},
            {QStringLiteral("path"), path.value_or(QString())},
            {QStringLiteral("errorMessage"), error.value_or(QString())},
            {QStringLiteral("canOpen"), receive != nullptr && path.has_value() && !path->isEmpty()},
            {QStringLiteral("statusText"), fileStatusText(status)},
            {QStringLiteral("inProgress"), status == FileStatus::sending},
            {QStringLiteral("skipped"), status == FileStatus::skipped},
            {QStringLiteral("failed"), status == FileStatus::failed},
        });
    }

    m_fileRows->setRows(rows);

    // One reading of the clock serves both the speed and the time left, so the two figures belong
    // to the same moment.
    const qint64 now = m_clock();
    const auto start = receive ? receive->startTime : send ? send->startTime : std::nullopt;
    const auto end = receive ? receive->endTime : send ? send->endTime : std::nullopt;
    m_speed = transferSpeed(start, end, now, m_transferred);
    m_remaining.update(m_speed, m_totalBytes - m_transferred, now);
    // While it runs the figures follow the clock too: when the bytes stop,
    // nothing else changes, and the speed and the time left must not stand
    // still as if they still moved.
    if (m_status == SessionStatus::sending && start) {
        // Starting an active QTimer begins its interval anew, so rebuilds that come more often
        // than the tick would keep pushing it back.
        if (!m_tick.isActive())
            m_tick.start();
    } else {
        m_tick.stop();
    }
    // Emitted last, so that listeners read figures and rows of the same rebuild.
    emit changed();
}

QFuture<bool> ProgressPageModel::askCancelConfirmation()
{
    // Only a running transfer needs the question. In any other state the session is cancelled at
    // once and the answer is a ready yes.
    if (m_status == SessionStatus::sending) {
        return container()
            .read(navigatorProvider)
            .showDialog(QStringLiteral("CancelSessionDialog"))
            .then(this, [this](const QVariant &answer) {
                // A dialog closed without an answer gives an invalid value and counts as no.
                const bool yes = answer.isValid() && answer.toBool();
                if (yes)
                    cancelOwnSession();
                return yes;
            });
    }
    cancelOwnSession();
    return QtFuture::makeReadyFuture(true);
}

void ProgressPageModel::cancelOwnSession()
{
    try {
        auto &server = container().read(serverProvider);
        // The server may hold a session other than this page's, which must not be cancelled from
        // here.
        if (server.state() && server.state()->session && server.state()->session->sessionId == m_sessionId) {
            server.cancelSession();
            return;
        }
        auto &send = container().read(sendProvider);
        if (send.session(m_sessionId))
            send.cancelSession(m_sessionId);
    } catch (const std::exception &e) {
        // A failure is only logged, so askCancelConfirmation() still answers yes and leave() can
        // still close the page.
        log.warning(QStringLiteral("Could not cancel the session"), QString::fromUtf8(e.what()));
    }
}

void ProgressPageModel::leave()
{
    askCancelConfirmation().then(this, [this](bool yes) {
        // The page goes only after a yes, and only if it was given a positive navigation id.
        if (yes && m_navId > 0)
            container().read(navigatorProvider).remove(m_navId);
    });
}

bool ProgressPageModel::handleBack()
{
    if (!m_status)
        return false;
    // Unless closing the page is meant to close the session too, a session that is running or
    // ended with errors is left alone.
    if (!m_closeSessionOnClose && (m_status == SessionStatus::sending || m_status == SessionStatus::finishedWithErrors))
        return false;
    leave();
    // True means that the request was taken over, not that the page has closed: the user may still
    // answer no in the dialog.
    return true;
}

} // namespace kvr
