#pragma once

#include "drive/webdav/webdav_client.h"

#include <QFuture>

#include <exception>

namespace kvr {

class Container;

// The folder and file operations of the drive screens: each is one WebDAV call
// followed by a reload of the drive's browse state. A folder is always named
// with its trailing "/", as a WebDAV collection. Failures are WebDavError;
// a typed name that holds "/" or is "." or ".." is refused before any request.
namespace PanOps {

bool isValidName(const QString &name);

// Creates `name` (and missing folders above it) in the shown folder, then
// lists the shown folder again.
QFuture<void> createFolder(Container &container, const WebDavClient &client, const QString &name);
// Renames the shown folder (then shows its parent), or the listed folder
// `oldName` in it (then lists the shown folder again). Never overwrites.
QFuture<void> renameFolder(Container &container, const WebDavClient &client, bool isCurrentFolder,
                           const QString &oldName, const QString &name);
// Deletes the shown folder with all it holds (then shows its parent), or the
// listed folder `folderName` (then lists the shown folder again).
QFuture<void> deleteFolder(Container &container, const WebDavClient &client, bool isCurrentFolder,
                           const QString &folderName);
QFuture<void> deleteFile(Container &container, const WebDavClient &client, const QString &path);

// The toast of a failed delete of a folder or, `isFile`, a file: "本文件夹不允许被删除"
// or "本文件不允许被删除" for a refusal (403).
QString deleteFailureText(const std::exception &error, bool isFile);

} // namespace PanOps
} // namespace kvr
