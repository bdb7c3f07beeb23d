#include "home/drive/pan_folder_rows.h"

#include "core/files/file_utils.h"
#include "home/drive/pan_views.h"

#include <QFileInfo>

namespace kvr {

namespace {

const QByteArrayList &roles()
{
    static const QByteArrayList names{"path",      "isDir",     "name",        "subtitle", "icon",
                                      "localPath", "localName", "openInPlace", "entry"};
    return names;
}

QString localPathOf(const PanLocalEntity &record)
{
    QString path = record.localPath.value_or(QString());
    if (path.endsWith('/'))
        path.chop(1);
    return path;
}

QVariant roleValue(const PanFolderRow &row, int role)
{
    const DavEntry &e = row.entry;
    switch (role) {
    case 0: return e.path;
    case 1: return e.isDir;
    case 2: return e.name;
    case 3: return e.isDir ? QVariant() : QVariant(panFileSubtitle(e));
    case 4: return e.isDir ? QStringLiteral("folder") : panFileIcon(e.mimeType);
    case 5: return e.isDir ? QVariant() : QVariant(row.localPath);
    case 6: return e.isDir ? QVariant() : QVariant(row.localName);
    case 7: return e.isDir ? QVariant() : QVariant(row.openInPlace);
    default: return {};
    }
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

QVariantMap panFolderRowMap(const PanFolderRow &row)
{
    QVariantMap map;
    for (int role = 0; role < roles().size() - 1; ++role) {
        QVariant value = roleValue(row, role);
        if (value.isValid())
            map.insert(QString::fromLatin1(roles().at(role)), std::move(value));
    }
    return map;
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
    const PanFolderRow &row = m_rows.at(index.row());
    const int key = role - Qt::UserRole - 1;
    if (key == roles().size() - 1)
        return panFolderRowMap(row);
    QVariant value = roleValue(row, key);
    // A delegate takes every role into a typed property: a folder's file-only
    // roles answer the empty value of their type.
    if (!value.isValid() && key >= 3 && key <= 7)
        return key == 7 ? QVariant(false) : QVariant(QString());
    return value;
}

QHash<int, QByteArray> PanFolderRowModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < roles().size(); ++i)
        names.insert(Qt::UserRole + 1 + i, roles().at(i));
    return names;
}

} // namespace kvr
