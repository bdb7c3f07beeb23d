#pragma once

#include <QString>

class QObject;

namespace kvr {

class MediaPlayer;

// The media library: libmpv and everything it pulls in (ffmpeg's libraries,
// speech synthesis, image decoders, ...) stay out of the process until a
// video is first shown. They come with the media module
// (libqinghedu_media.so, in the application's library folder), loaded then.
//
// A missing or broken module or media library makes no player: the video
// preview shows its failure text and everything else goes on.
class MediaLibrary {
public:
    MediaLibrary() = delete;

    // A new player owned by `parent`; nullptr with *error set when the media
    // library cannot be loaded. The first call loads it (main thread).
    static MediaPlayer *createPlayer(QObject *parent, QString *error);
    // Whether the media library has been loaded into this process.
    static bool isLoaded();

    // The audio outputs of players created after this call, as libmpv's "ao"
    // option; the default tries the system's own outputs. A player never
    // fails for want of an audio device: it then plays without sound.
    static void setAudioOutput(const QString &drivers);

    // The module's file: the one in the application's library folder unless
    // set here (tests; an empty path goes back to it). Setting it forgets an
    // earlier failure to load.
    static void setModulePath(const QString &path);
};

} // namespace kvr
