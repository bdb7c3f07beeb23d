/*
 * Carries the connections list from its notifier to QML as two row models and a summary. Each
 * state change runs refresh(), which hands over both device lists and compares the summary. The
 * row models are children of ConnectionRows, so they live as long as it does.
 */
#include "home/connections/connection_rows.h"

#include "core/state/container.h"

namespace kvr {

namespace {
constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kEntryRole = Qt::UserRole + 2;
} // namespace

void DeviceRowModel::setRows(const QList<DeviceRowView> &rows)
{
    const qsizetype before = m_rows.size();
    // The key alone identifies a device's row: with the same key and other values the row is
    // updated in place, not removed and inserted.
    syncRows(rows, [](const DeviceRowView &row) { return row.key; });
    if (m_rows.size() != before)
        emit countChanged();
}

QVariant DeviceRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const DeviceRowView &row = m_rows.at(index.row());
    if (role == kKeyRole)
        return row.key;
    if (role == kEntryRole)
        return QVariant::fromValue(row);
    return {};
}

QHash<int, QByteArray> DeviceRowModel::roleNames() const
{
    return {{kKeyRole, QByteArrayLiteral("key")}, {kEntryRole, QByteArrayLiteral("entry")}};
}

ConnectionRows::ConnectionRows(Container &container, QObject *parent)
    : QObject(parent), m_container(container), m_mine(new DeviceRowModel(this)), m_outside(new DeviceRowModel(this))
{
    connect(&container.read(connectionsListProvider), &NotifierBase::stateChanged, this, &ConnectionRows::refresh);
    // The connection reports only later changes, so the present state is read once here.
    refresh();
}

void ConnectionRows::refresh()
{
    const ConnectionsListState &list = m_container.read(connectionsListProvider).state();
    m_mine->setRows(list.myDevices);
    m_outside->setRows(list.outsideDevices);
    const ConnectionsSummary summary{list.showMyDevices, list.fileHelperSelected, list.fileHelperStateText,
                                     list.fileHelperStateColor, list.fileHelperSubtitle};
    // Most fields of the list can change without touching these values; comparing first spares the
    // fixed entries a needless update.
    if (summary != m_summary) {
        m_summary = summary;
        emit summaryChanged();
    }
}

} // namespace kvr
