/*
 * Defines the player interface's destructor out of line, with default behaviour.
 */
#include "home/media/media_player.h"

namespace kvr {

MediaPlayer::~MediaPlayer() = default;

} // namespace kvr
