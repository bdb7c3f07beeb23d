#include "home/drive/pan_views.h"

#include "core/i18n/translations.h"
#include "home/drive/drive_states.h"
#include "home/drive/pan_texts.h"
#include "home/progress/file_size_text.h"

#include <QJsonObject>
#include <QLocale>

namespace kvr {

QString panStatusText(int status)
{
    switch (status) {
    case DriveStatus::NoPassword: return t().text(texts::panNoPassword);
    case DriveStatus::NoServer: return t().text(texts::panNoServer);
    case DriveStatus::Checking: return t().text(texts::panChecking);
    case DriveStatus::Offline: return t().text(texts::panOffline);
    case DriveStatus::Online: return t().text(texts::panOnline);
    default: return {};
    }
}

QList<PanListRow> panListRows(const QList<UserPanState> &drives, const QList<PanSelectorData> &browse,
                              const std::optional<UserPanInfo> &selected)
{
    QList<PanListRow> rows;
    for (const UserPanState &drive : drives) {
        const UserPanInfo &info = drive.data;
        QString subtitle = t().text(texts::panNoPath);
        for (const PanSelectorData &data : browse) {
            if (data.key == info.uuid) {
                subtitle = t().text(texts::panCurrentPath) + data.getSelectPath();
                break;
            }
        }
        rows.append(PanListRow{info.uuid, info.displayName(), panStatusText(drive.status), drive.status, subtitle,
                               info.panInfo.logoUrl, selected && *selected == info, drive.unlocked(), info});
    }
    return rows;
}

QString panFileIcon(const QString &mimeType)
{
    if (mimeType == QLatin1String("text/plain"))
        return QStringLiteral("text");
    if (mimeType == QLatin1String("video/mp4"))
        return QStringLiteral("video");
    if (mimeType == QLatin1String("image/jpeg") || mimeType == QLatin1String("image/png") ||
        mimeType == QLatin1String("image/jpg"))
        return QStringLiteral("photo");
    return QStringLiteral("file");
}

QString panFileSubtitle(const DavEntry &entry)
{
    const QString size = readableFileSize(entry.size);
    if (!entry.mTime)
        return size;
    const QDateTime local = entry.mTime->toLocalTime();
    return local.toString(QStringLiteral("yyyy年M月d日 HH:mm")) + QStringLiteral("  ") + size;
}

bool panTransferShowsProgress(const PanFileState &state) { return !state.result || state.result->code != -1; }

bool panTransferCancellable(const PanFileState &state) { return !state.result; }

QString panTransferTitle(const PanFileState &state, std::optional<bool> runningUpload, bool queued)
{
    // what the bytes sent of a failed transfer came to is unknown (a server
    // may refuse the whole once it has it all): no share of it is shown
    if (!panTransferShowsProgress(state))
        return state.entity.fileName + QStringLiteral(" - 任务已失败");
    const QString title =
        state.entity.fileName + QStringLiteral(" - ") + QString::number(state.percent * 100, 'f', 2) + '%';
    if (runningUpload)
        return title + QStringLiteral(" - ") + (*runningUpload ? QStringLiteral("上传中") : QStringLiteral("下载中"));
    if (queued && !state.result)
        return title + QStringLiteral(" - 等待中");
    if (!state.result)
        return title;
    switch (state.result->code) {
    case -2: return title + QStringLiteral(" - 任务已取消");
    default: return title + QStringLiteral(" - 已完成");
    }
}

QString panTransferReason(const PanFileState &state)
{
    return state.result && state.result->code == -1 ? state.result->msg : QString();
}

} // namespace kvr
