#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kvr {

// File questions that several parts of the program ask. Failures of the
// writing helpers throw FileError.

// Makes "<app support>/file_helper/<ms since epoch>" and answers it + "/" + fileName.
QString generateCacheFileHelperDir(const QString &fileName);

// Writes the text (UTF-8) to `name` directly in the application-support
// folder, replacing an earlier file atomically; answers the file's path.
QString saveFileStr(const QString &name, const QString &text);

// The file's modification time; nothing for no path, a missing file or a failed read.
std::optional<QDateTime> getFileLastModified(const std::optional<QString> &path);
std::optional<qint64> getFileLastModifiedMilli(const std::optional<QString> &path);

// The lower-cased name ends with ".apk" or ".apk.1".
bool isApkFile(const QString &name);

// The file opens in place in the drive browser (by its lower-cased extension).
bool supportOpenFile(const QString &path);

// The regular files anywhere below the folder (folders and links not counted).
int countFilesRecursively(const QString &directory);

// Where a file or folder dialog opens: `folder` while it is an existing
// folder, else the home folder (never the process's working folder).
QString folderOrHome(const QString &folder);

} // namespace kvr
