#include "home/media/mpv/mpv_player.h"

#include "core/logging/logger.h"

#include <QFileInfo>

#include <mpv/client.h>
#include <mpv/render.h>

namespace kvr {

static const Logger log("VideoPreviewWidget");

namespace {

// reply_userdata of the observed properties and asynchronous requests.
enum Reply : uint64_t {
    Position = 1,
    Duration,
    Paused,
    EndReached,
    VideoTrack,
    LoadFile,
};

// The largest frame drawn; a bigger view is filled by scaling it up.
constexpr int kMaxFrameSide = 4096;

QString mpvError(int code) { return QString::fromUtf8(mpv_error_string(code)); }

} // namespace

MpvPlayer::MpvPlayer(const QByteArray &audioOutput, QObject *parent) : MediaPlayer(parent)
{
    m_mpv = mpv_create();
    if (!m_mpv) {
        fail(QStringLiteral("the media library is unavailable"));
        return;
    }
    const std::pair<const char *, QByteArray> options[] = {
        {"vo", "libmpv"},
        {"hwdec", "no"},
        {"audio-fallback-to-null", "yes"},
        {"ao", audioOutput},
        // Stay on the last frame at the end, and stay alive after a failure.
        {"keep-open", "yes"},
        {"idle", "yes"},
        // Only the file itself: no playlist or reference it names is followed,
        // and nothing is fetched or run on the file's behalf.
        {"access-references", "no"},
        {"ytdl", "no"},
        {"load-scripts", "no"},
        {"config", "no"},
        {"osc", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"terminal", "no"},
    };
    for (const auto &[name, value] : options) {
        if (value.isEmpty())
            continue;
        if (const int rc = mpv_set_option_string(m_mpv, name, value.constData()); rc < 0)
            log.warning(QStringLiteral("Media player option %1 refused").arg(QLatin1String(name)), mpvError(rc));
    }
    if (const int rc = mpv_initialize(m_mpv); rc < 0) {
        fail(mpvError(rc));
        return;
    }

    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (const int rc = mpv_render_context_create(&m_render, m_mpv, params); rc < 0) {
        m_render = nullptr;
        fail(mpvError(rc));
        return;
    }
    mpv_render_context_set_update_callback(m_render, &MpvPlayer::onRenderUpdate, this);

    mpv_observe_property(m_mpv, Position, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, Duration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, Paused, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(m_mpv, EndReached, "eof-reached", MPV_FORMAT_FLAG);
    mpv_set_wakeup_callback(m_mpv, &MpvPlayer::onWakeup, this);
}

MpvPlayer::~MpvPlayer()
{
    // The render context goes before the core, and no call-back may run once
    // this object is gone (calls already posted die with it).
    if (m_render) {
        mpv_render_context_set_update_callback(m_render, nullptr, nullptr);
        mpv_render_context_free(m_render);
    }
    if (m_mpv) {
        mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
        mpv_terminate_destroy(m_mpv);
    }
}

void MpvPlayer::open(const QString &path)
{
    if (!m_render)
        return;
    m_loaded = false;
    m_eof = false;
    m_hasFrame = false;
    m_position = 0;
    m_duration = 0;
    m_error.clear();
    emit stateChanged();
    if (path.isEmpty()) {
        fail(QStringLiteral("no file"));
        return;
    }
    // An absolute path is always taken as a file, never as a protocol or URL.
    const QByteArray file = QFileInfo(path).absoluteFilePath().toUtf8();
    const char *command[] = {"loadfile", file.constData(), "replace", nullptr};
    int playing = 0;
    mpv_set_property_async(m_mpv, 0, "pause", MPV_FORMAT_FLAG, &playing);
    if (const int rc = mpv_command_async(m_mpv, LoadFile, command); rc < 0)
        fail(mpvError(rc));
}

void MpvPlayer::play()
{
    if (!m_loaded || !m_error.isEmpty())
        return;
    if (m_eof)
        seek(0);
    int flag = 0;
    mpv_set_property_async(m_mpv, 0, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvPlayer::pause()
{
    if (!m_loaded || !m_error.isEmpty())
        return;
    int flag = 1;
    mpv_set_property_async(m_mpv, 0, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvPlayer::seek(double seconds)
{
    if (!m_loaded || !m_error.isEmpty())
        return;
    const QByteArray target = QByteArray::number(qMax(0.0, seconds));
    const char *command[] = {"seek", target.constData(), "absolute", nullptr};
    mpv_command_async(m_mpv, 0, command);
}

void MpvPlayer::setViewSize(const QSize &size)
{
    const QSize bounded = size.boundedTo(QSize(kMaxFrameSide, kMaxFrameSide)).expandedTo(QSize(1, 1));
    if (bounded == m_viewSize)
        return;
    m_viewSize = bounded;
    if (m_hasFrame)
        render();
}

void MpvPlayer::onWakeup(void *self)
{
    // Any thread: only post to the main thread, once until it has run.
    auto *player = static_cast<MpvPlayer *>(self);
    if (!player->m_eventsPosted.exchange(true))
        QMetaObject::invokeMethod(player, &MpvPlayer::readEvents, Qt::QueuedConnection);
}

void MpvPlayer::onRenderUpdate(void *self)
{
    auto *player = static_cast<MpvPlayer *>(self);
    if (!player->m_renderPosted.exchange(true))
        QMetaObject::invokeMethod(player, &MpvPlayer::readRenderUpdate, Qt::QueuedConnection);
}

void MpvPlayer::readEvents()
{
    m_eventsPosted = false;
    if (!m_mpv)
        return;
    while (true) {
        mpv_event *event = mpv_wait_event(m_mpv, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
}

void MpvPlayer::handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *property = static_cast<const mpv_event_property *>(event.data);
        const bool has = property->format != MPV_FORMAT_NONE && property->data;
        switch (event.reply_userdata) {
        case Position: m_position = has ? *static_cast<double *>(property->data) : 0; break;
        case Duration: m_duration = has ? *static_cast<double *>(property->data) : 0; break;
        case Paused: m_paused = has && *static_cast<int *>(property->data); break;
        case EndReached:
            m_eof = has && *static_cast<int *>(property->data);
            // A file that ends before its first picture has nothing to show.
            if (m_eof && !m_hasFrame) {
                readRenderUpdate();
                if (!m_hasFrame)
                    fail(QStringLiteral("the file has no picture"));
            }
            break;
        default: return;
        }
        emit stateChanged();
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        m_loaded = true;
        // A file without a picture (sound, or a format read as data) is no video.
        mpv_get_property_async(m_mpv, VideoTrack, "current-tracks/video/id", MPV_FORMAT_INT64);
        emit stateChanged();
        break;
    case MPV_EVENT_GET_PROPERTY_REPLY:
        if (event.reply_userdata == VideoTrack &&
            (event.error < 0 || static_cast<const mpv_event_property *>(event.data)->format == MPV_FORMAT_NONE)) {
            mpv_command_string(m_mpv, "stop");
            fail(QStringLiteral("the file has no video"));
        }
        break;
    case MPV_EVENT_COMMAND_REPLY:
        if (event.reply_userdata == LoadFile && event.error < 0)
            fail(mpvError(event.error));
        break;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        if (end->reason == MPV_END_FILE_REASON_ERROR)
            fail(mpvError(end->error));
        break;
    }
    default: break;
    }
}

void MpvPlayer::readRenderUpdate()
{
    m_renderPosted = false;
    if (!m_render)
        return;
    if (mpv_render_context_update(m_render) & MPV_RENDER_UPDATE_FRAME) {
        m_hasFrame = true;
        render();
    }
}

void MpvPlayer::render()
{
    if (m_frame.size() != m_viewSize)
        m_frame = QImage(m_viewSize, QImage::Format_RGBX8888);
    int size[2] = {m_frame.width(), m_frame.height()};
    size_t stride = size_t(m_frame.bytesPerLine());
    int block = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>("rgb0")},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, m_frame.bits()},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(m_render, params) < 0)
        return;
    emit frameReady();
}

void MpvPlayer::fail(const QString &reason)
{
    if (!m_error.isEmpty())
        return;
    m_error = reason;
    log.warning(QStringLiteral("Video cannot be played"), reason);
    emit stateChanged();
}

} // namespace kvr

// The module's entry points, looked up by MediaLibrary when it loads the
// module.
extern "C" {

// Null when the media library can be used, else why not.
Q_DECL_EXPORT const char *kvrMediaModuleCheck()
{
    // The numeric locale libmpv needs is set at the start of the process (a
    // locale changed while threads run is not safe); libmpv itself refuses
    // to make a player under another one, which the player reports.
    if ((mpv_client_api_version() >> 16) != (MPV_CLIENT_API_VERSION >> 16))
        return "libmpv has an unexpected API version";
    return nullptr;
}

Q_DECL_EXPORT kvr::MediaPlayer *kvrCreateMediaPlayer(QObject *parent, const char *audioOutput)
{
    return new kvr::MpvPlayer(QByteArray(audioOutput), parent);
}

} // extern "C"
