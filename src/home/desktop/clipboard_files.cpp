/*
 * Reads file references from the system clipboard, keeping only URLs that name local files.
 */
#include "home/desktop/clipboard_files.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace kvr {

std::optional<QStringList> readClipboardFiles()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasUrls())
        return std::nullopt;
    QStringList paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    // A clipboard with web links only ends here, so callers never get an empty list.
    if (paths.isEmpty())
        return std::nullopt;
    return paths;
}

} // namespace kvr
