#include "home/drive/pan_folder_rows.h"

#include "core/files/file_utils.h"
#include "home/common/gadget_row_model.h"
#include "home/drive/pan_views.h"

#include <QFileInfo>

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

QList<PanFolderRow> panFolderRows(const PanSelectorData &data)
{
    // the first record of each path counts
    QHash<QString, const PanLocalEntity *> records;
    records.reserve(data.localEntities.size());
    for (const PanLocalEntity &record : data.localEntities) {
        if (record.panPath && !records.contains(*record.panPath))
            records.insert(*record.panPath, &record);
    }
    QList<PanFolderRow> rows;
    rows.reserve(data.files.size());
    for (const DavEntry &entry : data.files) {
        PanFolderRow row{entry, {}, {}, false};
        if (!entry.isDir) {
            if (const PanLocalEntity *record = records.value(entry.path)) {
                const QString path = localPathOf(*record);
                if (!path.isEmpty() && QFileInfo(path).isFile()) {
                    row.localPath = path;
                    row.localName = record->fileName;
                    row.openInPlace = supportOpenFile(path);
                }
            }
        }
        rows.append(std::move(row));
    }
    return rows;
}

PanFolderEntry panFolderEntry(const PanFolderRow &row)
{
    const DavEntry &e = row.entry;
    if (e.isDir)
        return PanFolderEntry{e.path, true, e.name, {}, QStringLiteral("folder"), {}, {}, false};
    return PanFolderEntry{e.path,        false,         e.name,         panFileSubtitle(e), panFileIcon(e.mimeType),
                          row.localPath, row.localName, row.openInPlace};
}

PanFolderRowModel::PanFolderRowModel(QObject *parent) : RowListModel(parent) {}

void PanFolderRowModel::setRows(const QList<PanFolderRow> &rows)
{
    const qsizetype before = m_rows.size();
    syncRows(rows, [](const PanFolderRow &row) { return row.entry.path; });
    if (m_rows.size() != before)
        emit countChanged();
}

QVariant PanFolderRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    return gadgetRoleData(panFolderEntry(m_rows.at(index.row())), role);
}

QHash<int, QByteArray> PanFolderRowModel::roleNames() const { return gadgetRoleNames<PanFolderEntry>(); }

} // namespace kvr
