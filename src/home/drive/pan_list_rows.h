#pragma once

#include "home/common/map_row_model.h"

#include <QObject>

namespace kvr {

class Container;

// The "我的云盘" rows of the connections list (QML singleton `PanList`,
// import Qinghedu), changed row by row when the drive list, the browse
// states or the desktop selection change. Roles: `key` and `row` (the
// whole PanListRow, QML value type `panListRow`).
class PanListRows : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel *model READ model CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit PanListRows(Container &container, QObject *parent = nullptr);

    QAbstractItemModel *model() const { return m_model; }
    int count() const { return m_model->count(); }
    const QList<QVariantMap> &rows() const { return m_model->rows(); }

signals:
    void countChanged();

private:
    void refresh();

    Container &m_container;
    MapRowModel *m_model;
};

} // namespace kvr
