#pragma once

#include "home/common/row_list_model.h"

#include <QByteArrayList>
#include <QVariantMap>

namespace kvr {

// A list model of rows given as maps: each key is a role, and the role
// "entry" is the whole row (for views that hand a row on as one value).
// setRows() brings the rows to a new list by per-row changes; rows are
// matched by the text `key` makes of them.
class MapRowModel : public RowListModel<QVariantMap> {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    MapRowModel(QByteArrayList roles, Key key, QObject *parent = nullptr);

    void setRows(const QList<QVariantMap> &rows);
    const QList<QVariantMap> &rows() const { return m_rows; }
    int count() const { return int(m_rows.size()); }

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QByteArrayList m_roles;
    Key m_key;
};

} // namespace kvr
