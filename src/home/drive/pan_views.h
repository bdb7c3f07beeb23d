#pragma once

#include "drive/state/pan_selector_data.h"
#include "drive/state/user_pan_state.h"
#include "drive/transfer/pan_file_state.h"

#include <QList>
#include <QObject>
#include <QVariantMap>

#include <optional>

namespace kvr {

// What the drive screens draw, made from the drive state alone so that the
// models stay thin.

// The status text of a drive row's status (a DriveStatus); the colour
// follows the status in QML.
QString panStatusText(int status);

// A row of "我的云盘" (QML: `panListRow`): the drive's key, its shown name,
// its status (a DriveStatus) and status text, the folder line, the kind's
// logo, whether it is the selected drive and unlocked, and the drive's record
// (what the drive operations take).
struct PanListRow {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString statusText MEMBER statusText CONSTANT)
    Q_PROPERTY(int status MEMBER status CONSTANT)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT)
    Q_PROPERTY(QString logoUrl MEMBER logoUrl CONSTANT)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT)
    Q_PROPERTY(bool unlocked MEMBER unlocked CONSTANT)
    Q_PROPERTY(kvr::UserPanInfo info MEMBER info CONSTANT)
public:
    QString key;
    QString title;
    QString statusText;
    int status = 0;
    QString subtitle;
    QString logoUrl;
    bool selected = false;
    bool unlocked = false;
    UserPanInfo info;

    bool operator==(const PanListRow &) const = default;
};

// The rows of "我的云盘", in list order.
QList<PanListRow> panListRows(const QList<UserPanState> &drives, const QList<PanSelectorData> &browse,
                              const std::optional<UserPanInfo> &selected);

// The icon kind of a listed file: "text", "video", "photo" or "file".
QString panFileIcon(const QString &mimeType);
// "2024年1月5日 09:05  1.5 KB"; without a time only the size.
QString panFileSubtitle(const DavEntry &entry);

// The transfer sheet's title of a row: "<name> - 12.50% - 上传中", and
// "<name> - 任务已失败" without a share for a failed one.
// `runningUpload` is the direction of the worker's task when this row is
// the one it runs now; `queued` when it waits for its worker.
QString panTransferTitle(const PanFileState &state, std::optional<bool> runningUpload, bool queued = false);
// Whether a row shows how far its transfer got: all but a failed one.
bool panTransferShowsProgress(const PanFileState &state);
// Whether a row offers a cancel: while its transfer waits or runs, not
// once it ended (done, failed or cancelled).
bool panTransferCancellable(const PanFileState &state);
// Why a failed transfer failed, as its toast said it; empty for any other.
QString panTransferReason(const PanFileState &state);

} // namespace kvr
