#pragma once

#include "drive/state/pan_selector_data.h"
#include "home/common/row_list_model.h"

#include <QVariantMap>

namespace kvr {

// One entry of a drive folder as its listing shows it: the server's entry
// and, for a file, its local copy (`localPath` is empty unless the file's
// transfer record names a file that exists).
struct PanFolderRow {
    DavEntry entry;
    QString localPath;
    QString localName;
    bool openInPlace = false;

    bool operator==(const PanFolderRow &) const = default;
};

// The rows of a folder listing, in the listing's order.
QList<PanFolderRow> panFolderRows(const PanSelectorData &data);
// What a view reads of a row: {path, isDir, name, subtitle, icon, localPath,
// localName, openInPlace}; a folder has no subtitle.
QVariantMap panFolderRowMap(const PanFolderRow &row);

// The list model of a drive folder (roles: the keys of panFolderRowMap(),
// and "entry" for the whole map). Rows are kept as the entries themselves
// and their texts are made when a view asks for them, so a large folder
// costs only the rows on screen; setRows() changes rows one by one, matched
// by path.
class PanFolderRowModel : public RowListModel<PanFolderRow> {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit PanFolderRowModel(QObject *parent = nullptr);

    void setRows(const QList<PanFolderRow> &rows);
    const QList<PanFolderRow> &rows() const { return m_rows; }
    int count() const { return int(m_rows.size()); }

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
};

} // namespace kvr
