#pragma once

#include <QString>

namespace kvr {

// A size in bytes as the screens show it, in units of 1024 with one decimal:
// "1023 B", "1.5 KB", "1024.0 KB", "1.0 MB", "1.0 GB".
QString readableFileSize(qint64 bytes);

} // namespace kvr
