#pragma once

#include "home/media/media_player.h"

#include <atomic>

struct mpv_handle;
struct mpv_render_context;
struct mpv_event;

namespace kvr {

// The media module's player: libmpv, drawing its video in software into an
// image.
//
// The player lives on the main thread: libmpv's wake-ups and frame updates
// only post a call to it, and it reads events and draws frames there without
// ever waiting for the player core (property changes arrive as events,
// commands are asynchronous).
class MpvPlayer : public MediaPlayer {
    Q_OBJECT
public:
    // `audioOutput`: libmpv's "ao" option; empty for the system's own outputs.
    MpvPlayer(const QByteArray &audioOutput, QObject *parent = nullptr);
    ~MpvPlayer() override;

    void open(const QString &path) override;
    void play() override;
    void pause() override;
    void seek(double seconds) override;

    bool isPaused() const override { return m_paused; }
    bool isLoaded() const override { return m_loaded; }
    bool reachedEnd() const override { return m_eof; }
    double position() const override { return m_position; }
    double duration() const override { return m_duration; }
    QString error() const override { return m_error; }

    void setViewSize(const QSize &size) override;
    const QImage &frame() const override { return m_frame; }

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
