#pragma once

#include <QFileDevice>
#include <QString>

namespace kvr {

// Writing the small desktop integration files (autostart entry, file-manager
// actions) under the user's XDG folders.
namespace desktop_files {

// One argument of a desktop-entry Exec line: always quoted, with the
// characters the Desktop Entry Specification reserves escaped. Throws
// PlatformError for text that no Exec line can hold (control characters).
QString execArgument(const QString &argument);
// One word for /bin/sh, single-quoted.
QString shellWord(const QString &word);
// Writes the file atomically, creating its folder; throws PlatformError.
void write(const QString &path, const QByteArray &content,
           QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
               QFileDevice::ReadGroup | QFileDevice::ReadOther);
// Removes the file when it exists; throws PlatformError when that fails.
void remove(const QString &path);

// $XDG_DATA_HOME (~/.local/share) and $XDG_CONFIG_HOME (~/.config).
QString dataHome();
QString configHome();

} // namespace desktop_files
} // namespace kvr
