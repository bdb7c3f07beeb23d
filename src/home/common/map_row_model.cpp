/*
 * Serves rows kept as maps to QML, with role numbers that follow the order of the role names given
 * at construction.
 */
#include "home/common/map_row_model.h"

namespace kvr {

MapRowModel::MapRowModel(QByteArrayList roles, Key key, QObject *parent)
    : RowListModel(parent), m_roles(std::move(roles)), m_key(std::move(key))
{}

void MapRowModel::setRows(const QList<QVariantMap> &rows)
{
    const qsizetype before = m_rows.size();
    syncRows(rows, m_key);
    // Rows replaced by as many others change no count, so nothing is emitted.
    if (m_rows.size() != before)
        emit countChanged();
}

QVariant MapRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QVariantMap &row = m_rows.at(index.row());
    // With three role names, 0 to 2 pick a map value and 3 is the whole row. That case returns
    // first, so at() below never sees an index equal to the size.
    const int key = role - Qt::UserRole - 1;
    if (key == m_roles.size())
        return row;
    if (key < 0 || key > m_roles.size())
        return {};
    return row.value(QString::fromLatin1(m_roles.at(key)));
}

QHash<int, QByteArray> MapRowModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, m_roles.at(i));
    names.insert(Qt::UserRole + 1 + int(m_roles.size()), QByteArrayLiteral("entry"));
    return names;
}

} // namespace kvr
