#include "home/progress/progress_page_model.h"

#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/state/container.h"
#include "home/progress/file_size_text.h"
#include "nearby/send/send_notifier.h"
#include "nearby/server/server_notifier.h"
#include "nearby/transfer/progress_notifier.h"
#include "platform/linux/screen_keep_awake.h"

#include <QDateTime>
#include <QDir>

#include <cmath>

namespace kvr {

namespace {
const Logger log("ProgressPage");
}

ProgressPageModel::ProgressPageModel(QObject *parent) : ProgressPageModel(Container::global(), parent) {}

ProgressPageModel::ProgressPageModel(Container &container, QObject *parent)
    : QObject(parent), m_container(&container), m_keepAwake(new ScreenKeepAwake(QDBusConnection::sessionBus(), this)),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    connect(m_keepAwake, &ScreenKeepAwake::failed, this,
            [](const QString &error) { log.warning(QStringLiteral("屏幕唤醒异常：") + error); });
    watch();
}

ProgressPageModel::~ProgressPageModel() = default; // the keep-awake child releases the display

void ProgressPageModel::watch()
{
    auto again = [this] { rebuild(); };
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

QString ProgressPageModel::transferredText() const { return readableFileSize(m_transferred); }

QString ProgressPageModel::totalText() const
{
    return m_totalBytes == std::numeric_limits<qint64>::max() ? QStringLiteral("-") : readableFileSize(m_totalBytes);
}

QString ProgressPageModel::speedText() const { return m_speed ? readableFileSize(*m_speed) : QString(); }

double ProgressPageModel::overallProgress() const
{
    if (m_totalBytes <= 0 || m_totalBytes == std::numeric_limits<qint64>::max())
        return 0.0;
    return std::clamp(double(m_transferred) / double(m_totalBytes), 0.0, 1.0);
}

void ProgressPageModel::start()
{
    if (m_started)
        return;
    m_started = true;
    m_keepAwake->acquire();
    rebuild(); // the sessions as they are now
    m_startFiles.clear();
    m_counted.clear();
    if (m_receive) {
        for (const ReceivingFile &f : m_receive->files) {
            m_startFiles << f.file;
            if (f.status != FileStatus::skipped)
                m_counted.insert(f.file.id);
        }
    } else if (m_send) {
        for (const SendingFile &f : m_send->files) {
            m_startFiles << f.file;
            if (f.status != FileStatus::skipped)
                m_counted.insert(f.file.id);
        }
    }
    m_totalBytes = 0;
    for (const FileDto &file : std::as_const(m_startFiles))
        if (m_counted.contains(file.id))
            m_totalBytes += file.size;
    rebuild();
}

void ProgressPageModel::rebuild()
{
    m_receive.reset();
    m_send.reset();
    const auto &server = container().read(serverProvider).state();
    if (server && server->session && server->session->sessionId == m_sessionId)
        m_receive = server->session;
    else if (!m_sessionId.isEmpty())
        m_send = container().read(sendProvider).session(m_sessionId);
    m_status = m_receive ? std::optional(m_receive->status)
                         : m_send ? std::optional(m_send->status) : std::nullopt;

    const ProgressNotifier &progress = container().read(progressProvider);
    m_finishedCount = progress.getFinishedCount(m_sessionId);
    m_transferred = 0;
    m_rows.clear();
    for (const FileDto &file : std::as_const(m_startFiles)) {
        const double fraction = progress.getProgress(m_sessionId, file.id);
        m_transferred += std::llround(fraction * double(file.size));

        QString name = file.fileName;
        std::optional<FileStatus> status;
        std::optional<QString> path;
        std::optional<QString> error;
        if (m_receive) {
            const auto it = m_receive->files.constFind(file.id);
            if (it != m_receive->files.cend()) {
                status = it->status;
                if (it->desiredName && !it->desiredName->isEmpty())
                    name = *it->desiredName;
                if (it->status == FileStatus::finished && !it->savedToGallery)
                    path = it->path;
                error = it->errorMessage;
            }
        } else if (m_send) {
            if (const SendingFile *f = m_send->file(file.id)) {
                status = f->status;
                path = f->path;
                error = f->errorMessage;
            }
        }
        m_rows.append(QVariantMap{
            {QStringLiteral("id"), file.id},
            {QStringLiteral("name"), name},
            {QStringLiteral("sizeText"), readableFileSize(file.size)},
            {QStringLiteral("fileType"), enumName(file.fileType)},
            {QStringLiteral("status"), status ? enumName(*status) : QString()},
            {QStringLiteral("progress"), fraction},
            {QStringLiteral("path"), path.value_or(QString())},
            {QStringLiteral("errorMessage"), error.value_or(QString())},
            {QStringLiteral("canOpen"), m_receive.has_value() && path.has_value() && !path->isEmpty()},
        });
    }

    const qint64 now = m_clock();
    const auto start = m_receive ? m_receive->startTime : m_send ? m_send->startTime : std::nullopt;
    const auto end = m_receive ? m_receive->endTime : m_send ? m_send->endTime : std::nullopt;
    m_speed = transferSpeed(start, end, now, m_transferred);
    m_remaining.update(m_speed, m_totalBytes - m_transferred, now);
    emit changed();
}

QFuture<bool> ProgressPageModel::askCancelConfirmation()
{
    if (m_status == SessionStatus::sending) {
        return container()
            .read(navigatorProvider)
            .showDialog(QStringLiteral("CancelSessionDialog"))
            .then(this, [this](const QVariant &answer) {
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
        if (server.state() && server.state()->session && server.state()->session->sessionId == m_sessionId) {
            server.cancelSession();
            return;
        }
        auto &send = container().read(sendProvider);
        if (send.session(m_sessionId))
            send.cancelSession(m_sessionId);
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("Could not cancel the session"), QString::fromUtf8(e.what()));
    }
}

void ProgressPageModel::leave()
{
    askCancelConfirmation().then(this, [this](bool yes) {
        if (yes && m_navId > 0)
            container().read(navigatorProvider).remove(m_navId);
    });
}

bool ProgressPageModel::handleBack()
{
    if (!m_status)
        return false;
    if (!m_closeSessionOnClose && (m_status == SessionStatus::sending || m_status == SessionStatus::finishedWithErrors))
        return false;
    leave();
    return true;
}

} // namespace kvr
