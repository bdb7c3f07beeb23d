/*
 * Serves outbox entries, kept as maps, to views as list rows whose role numbers follow the order
 * of kRoles.
 */
#include "home/outbox/outbox_model.h"

namespace kvr {

namespace {

const QList<QByteArray> kRoles{"name", "title", "fileType", "size", "sizeText", "path", "isText", "text", "thumbnail"};

} // namespace

void OutboxModel::setEntries(const QVariantList &entries)
{
    QList<QVariantMap> rows;
    rows.reserve(entries.size());
    for (const QVariant &entry : entries)
        rows << entry.toMap();
    syncRows(rows, [](const QVariantMap &row) {
        return row.value(QStringLiteral("path")).toString() + QLatin1Char('\n') + row.value(QStringLiteral("name")).toString();
    });
}

QVariant OutboxModel::data(const QModelIndex &index, int role) const
{
    // The inverse of roleNames(): Qt::UserRole + 4 gives key 3, "size". Built-in roles such as
    // Qt::DisplayRole give a negative key and an empty value.
    const int key = role - Qt::UserRole - 1;
    if (!index.isValid() || index.row() >= m_rows.size() || key < 0 || key >= kRoles.size())
        return {};
    return m_rows.at(index.row()).value(QString::fromLatin1(kRoles.at(key)));
}

QHash<int, QByteArray> OutboxModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < kRoles.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, kRoles.at(i));
    return names;
}

} // namespace kvr
