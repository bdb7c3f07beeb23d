/*
 * Creates, renames and deletes folders and deletes files on a WebDAV drive, keeping the browse
 * state in step. The folder calls look up the drive's browse entry and check the names before they
 * ask the client for anything; a refusal comes back as a failed future. After a success the
 * current folder is listed afresh, or its parent is selected when the current folder itself was
 * renamed or deleted. After a failure that step is skipped and the error reaches the caller.
 */
#include "drive/ops/pan_ops.h"

#include "core/i18n/error_text.h"
#include "core/state/container.h"
#include "drive/state/pan_select_notifier.h"
#include "drive/webdav/webdav_error.h"

namespace kvr::PanOps {

namespace {

const QString kBadName = QStringLiteral("名称不能包含“/”，也不能是“.”或“..”");

// A check of the request that a person reads as it is.
template <class T>
QFuture<T> failed(const QString &text)
{
    return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(WebDavError(ErrorKind::stated, text, 0, text)));
}

// A state that should not occur: the general sentence, the detail in the log.
template <class T>
QFuture<T> broken(const QString &detail)
{
    return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(WebDavError(ErrorKind::other, detail)));
}

} // namespace

bool isValidName(const QString &name)
{
    // A name must be one path segment: "a/b" would reach a level deeper, and "." or ".." would
    // point at the folder itself or its parent. "..." passes.
    return !name.isEmpty() && !name.contains('/') && name != QLatin1String(".") && name != QLatin1String("..");
}

QFuture<void> createFolder(Container &container, const WebDavClient &client, const QString &name)
{
    auto &browse = container.read(panSelectProvider);
    const auto data = browse.getPanSelectorData(client.key());
    if (!data)
        return broken<void>(QStringLiteral("No browse entry for the drive"));
    if (!isValidName(name))
        return failed<void>(kBadName);
    // The name is appended without a separator, so the selected path must end in "/": "/docs/" and
    // "a" give "/docs/a". With browse as context, the continuation does not run once the notifier
    // is destroyed.
    return client.getClient().mkdirAll(data->getSelectPath() + name).then(&browse, [&browse, client] {
        browse.selectCurrent(client, std::nullopt, PanSelectNotifier::Listing::fresh);
    });
}

QFuture<void> renameFolder(Container &container, const WebDavClient &client, bool isCurrentFolder,
                           const QString &oldName, const QString &name)
{
    auto &browse = container.read(panSelectProvider);
    const auto data = browse.getPanSelectorData(client.key());
    if (!data)
        return broken<void>(QStringLiteral("No browse entry for the drive"));
    // oldName matters only for a child; the current folder is taken from the selected path.
    if (!isValidName(name) || (!isCurrentFolder && !isValidName(oldName)))
        return failed<void>(kBadName);
    if (isCurrentFolder) {
        if (data->getSelectPath() == QLatin1String("/"))
            return failed<void>(QStringLiteral("根目录不能改名"));
        // The selected path stops existing once this succeeds, so browsing moves to the parent.
        return client.getClient()
            .rename(data->getSelectPath(), data->getNewPath(name))
            .then(&browse, [&browse, client] { browse.selectCurrentParentDir(client); });
    }
    return client.getClient()
        .rename(DavConnection::folderPath(data->getSelectPath() + oldName), data->getSelectPath() + name)
        .then(&browse,
              [&browse, client] { browse.selectCurrent(client, std::nullopt, PanSelectNotifier::Listing::fresh); });
}

QFuture<void> deleteFolder(Container &container, const WebDavClient &client, bool isCurrentFolder,
                           const QString &folderName)
{
    auto &browse = container.read(panSelectProvider);
    const auto data = browse.getPanSelectorData(client.key());
    if (!data)
        return broken<void>(QStringLiteral("No browse entry for the drive"));
    if (isCurrentFolder) {
        if (data->getSelectPath() == QLatin1String("/"))
            return failed<void>(QStringLiteral("根目录不能删除"));
        return client.getClient().remove(data->getSelectPath()).then(&browse, [&browse, client] {
            browse.selectCurrentParentDir(client);
        });
    }
    // Checked before the path is built: an empty name would leave the selected folder itself as
    // the target.
    if (!isValidName(folderName))
        return failed<void>(kBadName);
    return client.getClient()
        .remove(DavConnection::folderPath(data->getSelectPath() + folderName))
        .then(&browse,
              [&browse, client] { browse.selectCurrent(client, std::nullopt, PanSelectNotifier::Listing::fresh); });
}

// Takes the file's whole path, not a name within the selected folder, and needs no browse entry to
// build it.
QFuture<void> deleteFile(Container &container, const WebDavClient &client, const QString &path)
{
    auto &browse = container.read(panSelectProvider);
    return client.getClient().remove(path).then(
        &browse, [&browse, client] { browse.selectCurrent(client, std::nullopt, PanSelectNotifier::Listing::fresh); });
}

QString deleteFailureText(const std::exception &error, bool isFile)
{
    // Only a forbidden error depends on isFile; other kinds get the general prefix followed by
    // their own text.
    if (errorKindOf(error) == ErrorKind::forbidden)
        return isFile ? QStringLiteral("本文件不允许被删除") : QStringLiteral("本文件夹不允许被删除");
    return QStringLiteral("出现异常：") + errorText(error);
}

} // namespace kvr::PanOps
