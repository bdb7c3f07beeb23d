#include "home/drive/pan_views.h"

#include "core/files/file_utils.h"
#include "home/progress/file_size_text.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>

namespace kvr {

namespace {

QString localPathOf(const PanLocalEntity &record)
{
    QString path = record.localPath.value_or(QString());
    if (path.endsWith('/'))
        path.chop(1);
    return path;
}

} // namespace

QString panStatusText(int status)
{
    switch (status) {
    case 1: return QStringLiteral("密码未设置");
    case 2: return QStringLiteral("服务器地址未设置");
    case 3: return QStringLiteral("检查连接状态中...");
    case 4: return QStringLiteral("连接异常，请检查配置");
    case 5: return QStringLiteral("在线");
    default: return {};
    }
}

QList<QVariantMap> panListRows(const QList<UserPanState> &drives, const QList<PanSelectorData> &browse,
                               const std::optional<UserPanInfo> &selected)
{
    QList<QVariantMap> rows;
    for (const UserPanState &drive : drives) {
        const UserPanInfo &info = drive.data;
        QString subtitle = QStringLiteral("暂无路径");
        for (const PanSelectorData &data : browse) {
            if (data.key == info.uuid) {
                subtitle = QStringLiteral("当前路径：") + data.getSelectPath();
                break;
            }
        }
        rows.append({{QStringLiteral("key"), info.uuid},
                     {QStringLiteral("title"), info.customName.value_or(info.panInfo.name)},
                     {QStringLiteral("statusText"), panStatusText(drive.status)},
                     {QStringLiteral("status"), drive.status},
                     {QStringLiteral("subtitle"), subtitle},
                     {QStringLiteral("logoUrl"), info.panInfo.logoUrl},
                     {QStringLiteral("selected"), selected && *selected == info},
                     {QStringLiteral("unlocked"), drive.password.has_value()},
                     {QStringLiteral("info"), toJson(info).toVariantMap()}});
    }
    return rows;
}

QString panFileIcon(const QString &mimeType)
{
    if (mimeType == QLatin1String("text/plain"))
        return QStringLiteral("text");
    if (mimeType == QLatin1String("video/mp4"))
        return QStringLiteral("video");
    if (mimeType == QLatin1String("image/jpeg") || mimeType == QLatin1String("image/png")
        || mimeType == QLatin1String("image/jpg"))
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

QList<QVariantMap> panFolderRows(const PanSelectorData &data)
{
    QList<QVariantMap> rows;
    rows.reserve(data.files.size());
    for (const DavEntry &entry : data.files) {
        QVariantMap row{{QStringLiteral("path"), entry.path},
                        {QStringLiteral("isDir"), entry.isDir},
                        {QStringLiteral("name"), entry.name}};
        if (entry.isDir) {
            row.insert(QStringLiteral("icon"), QStringLiteral("folder"));
            rows.append(row);
            continue;
        }
        QString localPath;
        QString localName;
        for (const PanLocalEntity &record : data.localEntities) {
            if (record.panPath == entry.path) {
                const QString path = localPathOf(record);
                if (!path.isEmpty() && QFileInfo(path).isFile()) {
                    localPath = path;
                    localName = record.fileName;
                }
                break;
            }
        }
        row.insert(QStringLiteral("icon"), panFileIcon(entry.mimeType));
        row.insert(QStringLiteral("subtitle"), panFileSubtitle(entry));
        row.insert(QStringLiteral("localPath"), localPath);
        row.insert(QStringLiteral("localName"), localName);
        row.insert(QStringLiteral("openInPlace"), !localPath.isEmpty() && supportOpenFile(localPath));
        rows.append(row);
    }
    return rows;
}

QString panTransferTitle(const PanFileState &state, std::optional<bool> runningUpload)
{
    QString title = state.entity.fileName + QStringLiteral(" - ")
        + QString::number(state.percent * 100, 'f', 2) + QStringLiteral("% ");
    if (runningUpload)
        return title + QStringLiteral(" - ") + (*runningUpload ? QStringLiteral("上传中") : QStringLiteral("下载中"));
    if (!state.result)
        return title;
    switch (state.result->code) {
    case -2: return title + QStringLiteral(" - 任务已取消");
    case -1: return title + QStringLiteral(" - 任务已失败");
    default: return title + QStringLiteral(" - 已完成");
    }
}

} // namespace kvr
