#pragma once

#include "drive/state/pan_selector_data.h"
#include "home/common/row_list_model.h"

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

// What a view reads of a row (QML: `panFolderEntry`): the entry's path,
// whether it is a folder, its name, the time-and-size line, the icon kind
// ("folder", "text", "video", "photo" or "file"), and the local copy (path
// and name, and whether it opens in place). A folder's file-only fields
// are empty.
struct PanFolderEntry {
    Q_GADGET
    Q_PROPERTY(QString path MEMBER path CONSTANT)
    Q_PROPERTY(bool isDir MEMBER isDir CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT)
    Q_PROPERTY(QString localPath MEMBER localPath CONSTANT)
    Q_PROPERTY(QString localName MEMBER localName CONSTANT)
    Q_PROPERTY(bool openInPlace MEMBER openInPlace CONSTANT)
public:
    QString path;
    bool isDir = false;
    QString name;
    QString subtitle;
    QString icon;
    QString localPath;
    QString localName;
    bool openInPlace = false;

    bool operator==(const PanFolderEntry &) const = default;
};

// The rows of a folder listing, in the listing's order.
QList<PanFolderRow> panFolderRows(const PanSelectorData &data);
PanFolderEntry panFolderEntry(const PanFolderRow &row);

// The list model of a drive folder (roles: the fields of PanFolderEntry,
// and "entry" for the whole entry). Rows are kept as the entries themselves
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
