#pragma once

#include "home/common/row_list_model.h"

#include <QMetaProperty>

namespace kvr {

// The roles of rows of a Q_GADGET type: each property of the gadget is a
// role, and the role "entry" (after the last property) is the whole row.
template <class T>
QHash<int, QByteArray> gadgetRoleNames()
{
    QHash<int, QByteArray> names;
    const QMetaObject &meta = T::staticMetaObject;
    for (int i = 0; i < meta.propertyCount(); ++i)
        names.insert(Qt::UserRole + 1 + i, meta.property(i).name());
    names.insert(Qt::UserRole + 1 + meta.propertyCount(), QByteArrayLiteral("entry"));
    return names;
}

// The value of a role of gadgetRoleNames<T>() for one row.
template <class T>
QVariant gadgetRoleData(const T &row, int role)
{
    const QMetaObject &meta = T::staticMetaObject;
    const int property = role - Qt::UserRole - 1;
    if (property == meta.propertyCount())
        return QVariant::fromValue(row);
    if (property < 0 || property > meta.propertyCount())
        return {};
    return meta.property(property).readOnGadget(&row);
}

// A list model over rows of a Q_GADGET type: each property of the gadget is a
// role, and the role "entry" is the whole row (the gadget, which QML reads as
// its value type). setRows() brings the rows to a new list by per-row
// changes; rows are matched by the text `key` makes of them.
template <class T>
class GadgetRowModel : public RowListModel<T> {
public:
    using Key = typename RowListModel<T>::Key;

    explicit GadgetRowModel(Key key, QObject *parent = nullptr) : RowListModel<T>(parent), m_key(std::move(key)) {}

    void setRows(const QList<T> &rows) { this->syncRows(rows, m_key); }
    const QList<T> &rows() const { return this->m_rows; }
    int count() const { return int(this->m_rows.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= this->m_rows.size())
            return {};
        return gadgetRoleData(this->m_rows.at(index.row()), role);
    }

    QHash<int, QByteArray> roleNames() const override { return gadgetRoleNames<T>(); }

private:
    Key m_key;
};

} // namespace kvr
