#pragma once

#include "home/common/row_list_model.h"
#include "home/connections/connections_list_notifier.h"

#include <QObject>
#include <QVariantMap>

namespace kvr {

class Container;

// Device rows as a list model, changed row by row; the roles are "key" and
// "entry" (the whole DeviceRowView, made for QML only when a delegate reads it).
class DeviceRowModel : public RowListModel<DeviceRowView> {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit DeviceRowModel(QObject *parent = nullptr) : RowListModel(parent) {}

    void setRows(const QList<DeviceRowView> &rows);
    int count() const { return int(m_rows.size()); }

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
};

// The connections list for the window (QML singleton `ConnectionRows`, import
// Qinghedu): the account's own devices (`mine`) and the peers on the
// local network (`outside`) as row models that follow the connections list
// row by row, so the rows' views stay in place while devices come and go;
// and the few values of the list's fixed entries (`summary`: showMyDevices
// and the fileHelper... fields of the connections list).
class ConnectionRows : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel *mine READ mine CONSTANT)
    Q_PROPERTY(QAbstractItemModel *outside READ outside CONSTANT)
    Q_PROPERTY(QVariantMap summary READ summary NOTIFY summaryChanged)
public:
    explicit ConnectionRows(Container &container, QObject *parent = nullptr);

    QAbstractItemModel *mine() const { return m_mine; }
    QAbstractItemModel *outside() const { return m_outside; }
    QVariantMap summary() const { return m_summary; }

signals:
    void summaryChanged();

private:
    void refresh();

    Container &m_container;
    DeviceRowModel *m_mine;
    DeviceRowModel *m_outside;
    QVariantMap m_summary;
};

} // namespace kvr
