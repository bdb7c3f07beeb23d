#pragma once

#include "drive/state/pan_selector_data.h"
#include "drive/state/user_pan_state.h"
#include "drive/transfer/pan_file_state.h"

#include <QList>
#include <QVariantMap>

#include <optional>

namespace kvr {

// What the drive screens draw, made from the drive state alone so that the
// models stay thin.

// The status text of a drive row's status (a DriveStatus); the colour
// follows the status in QML.
QString panStatusText(int status);

// The rows of "我的云盘": {key, title, statusText, status (a DriveStatus),
// subtitle, logoUrl, selected, unlocked, info}, in list order.
QList<QVariantMap> panListRows(const QList<UserPanState> &drives, const QList<PanSelectorData> &browse,
                               const std::optional<UserPanInfo> &selected);

// The icon kind of a listed file: "text", "video", "photo" or "file".
QString panFileIcon(const QString &mimeType);
// "2024年1月5日 09:05  1.5 KB"; without a time only the size.
QString panFileSubtitle(const DavEntry &entry);

// The transfer sheet's title of a row: "<name> - 12.50% - 上传中".
// `runningUpload` is the direction of the worker's task when this row is
// the one it runs now.
QString panTransferTitle(const PanFileState &state, std::optional<bool> runningUpload);

} // namespace kvr
