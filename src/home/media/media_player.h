#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

namespace kvr {

// One video player that draws its pictures in software into an image, as the
// media module makes it (see MediaLibrary). It lives on the main thread and
// never blocks it: its state arrives through stateChanged, commands are
// asynchronous. A file that cannot be played never throws: error() tells why.
class MediaPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaPlayer() override;

    // Opens a local file and starts playing it at once.
    virtual void open(const QString &path) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(double seconds) = 0;

    virtual bool isPaused() const = 0;
    virtual bool isLoaded() const = 0;
    virtual bool reachedEnd() const = 0;
    virtual double position() const = 0;
    virtual double duration() const = 0;
    // Why the file cannot be played; empty while all is well.
    virtual QString error() const = 0;

    // The size in pixels of the frames drawn: the video is scaled to fit and
    // centred on black. A new size redraws the current frame.
    virtual void setViewSize(const QSize &size) = 0;
    // The last frame drawn; null before the first.
    virtual const QImage &frame() const = 0;

signals:
    void stateChanged();
    // frame() holds a new picture.
    void frameReady();
};

} // namespace kvr
