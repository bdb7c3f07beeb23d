#pragma once

#include <QStringList>

#include <optional>

namespace kvr {

// The local files that the system clipboard references (a copy in a file
// manager), in order; none when it references no local file.
std::optional<QStringList> readClipboardFiles();

} // namespace kvr
