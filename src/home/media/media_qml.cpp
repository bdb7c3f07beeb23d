/*
 * Registers the video item as QML type VideoPlayer 1.0, ignoring the container.
 */
#include "home/media/media_qml.h"

#include "home/media/video_player_item.h"

#include <QQmlEngine>

namespace kvr {

void registerMediaQmlTypes(Container &)
{
    qmlRegisterType<VideoPlayerItem>("Qinghedu.State", 1, 0, "VideoPlayer");
}

} // namespace kvr
