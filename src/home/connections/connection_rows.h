#pragma once

#include "home/common/row_list_model.h"
#include "home/connections/connections_list_notifier.h"

#include <QObject>
#include <QVariantMap>

namespace kvr {

class Container;

// The values of the connections list's fixed entries (QML: `connectionsSummary`).
struct ConnectionsSummary {
    Q_GADGET
    Q_PROPERTY(bool showMyDevices MEMBER showMyDevices CONSTANT)
    Q_PROPERTY(bool fileHelperSelected MEMBER fileHelperSelected CONSTANT)
    Q_PROPERTY(QString fileHelperStateText MEMBER fileHelperStateText CONSTANT)
    Q_PROPERTY(QString fileHelperStateColor MEMBER fileHelperStateColor CONSTANT)
    Q_PROPERTY(QString fileHelperSubtitle MEMBER fileHelperSubtitle CONSTANT)
public:
    bool showMyDevices = false;
    bool fileHelperSelected = false;
    QString fileHelperStateText;
    QString fileHelperStateColor;
    QString fileHelperSubtitle;

    bool operator==(const ConnectionsSummary &) const = default;
};

// Device rows as a list model, changed row by row; the roles are "key" and
// "entry" (the whole DeviceRowView, QML value type `deviceRow`).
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
    Q_PROPERTY(kvr::ConnectionsSummary summary READ summary NOTIFY summaryChanged)
public:
    explicit ConnectionRows(Container &container, QObject *parent = nullptr);

    QAbstractItemModel *mine() const { return m_mine; }
    QAbstractItemModel *outside() const { return m_outside; }
    ConnectionsSummary summary() const { return m_summary; }

signals:
    void summaryChanged();

private:
    void refresh();

    Container &m_container;
    DeviceRowModel *m_mine;
    DeviceRowModel *m_outside;
    ConnectionsSummary m_summary;
};

} // namespace kvr
