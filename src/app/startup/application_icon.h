#pragma once

#include <QIcon>

namespace kvr {

// The application's icon (the logo), for its windows. The window system gets
// it once per window; the picture is read from its PNG whenever the icon is
// asked for one instead of being kept decoded (1 MiB at 512 px) for the life
// of the program.
QIcon applicationIcon();

} // namespace kvr
