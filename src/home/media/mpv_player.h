#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>

struct mpv_handle;
struct mpv_render_context;
struct mpv_event;

namespace kvr {

// One libmpv player that draws its video in software into an image.
//
// The player lives on the main thread: libmpv's wake-ups and frame updates
// only post a call to it, and it reads events and draws frames there without
// ever waiting for the player core (property changes arrive as events,
// commands are asynchronous).
class MpvPlayer : public QObject {
    Q_OBJECT
public:
    explicit MpvPlayer(QObject *parent = nullptr);
    ~MpvPlayer() override;

    // The audio outputs of players created after this call, as libmpv's "ao"
    // option; the default tries the system's own outputs. A player never
    // fails for want of an audio device: it then plays without sound.
    static void setAudioOutput(const QString &drivers);

    // Opens a local file and starts playing it at once.
    void open(const QString &path);
    void play();
    void pause();
    void seek(double seconds);

    bool isPaused() const { return m_paused; }
    bool isLoaded() const { return m_loaded; }
    bool reachedEnd() const { return m_eof; }
    double position() const { return m_position; }
    double duration() const { return m_duration; }
    // Why the file cannot be played; empty while all is well.
    QString error() const { return m_error; }

    // The size in pixels of the frames drawn: the video is scaled to fit and
    // centred on black. A new size redraws the current frame.
    void setViewSize(const QSize &size);
    // The last frame drawn; null before the first.
    const QImage &frame() const { return m_frame; }

signals:
    void stateChanged();
    // frame() holds a new picture.
    void frameReady();

private:
    static void onWakeup(void *self);
    static void onRenderUpdate(void *self);
    void readEvents();
    void handleEvent(const mpv_event &event);
    void readRenderUpdate();
    void render();
    void fail(const QString &reason);

    mpv_handle *m_mpv = nullptr;
    mpv_render_context *m_render = nullptr;
    std::atomic_bool m_eventsPosted{false};
    std::atomic_bool m_renderPosted{false};
    bool m_loaded = false;
    bool m_paused = false;
    bool m_eof = false;
    bool m_hasFrame = false;
    QSize m_viewSize{1, 1};
    QImage m_frame;
    double m_position = 0;
    double m_duration = 0;
    QString m_error;
};

} // namespace kvr
