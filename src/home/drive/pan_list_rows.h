#pragma once

#include "home/common/gadget_row_model.h"
#include "home/drive/pan_views.h"

#include <QObject>

namespace kvr {

class Container;

// The "我的云盘" rows of the connections list (QML singleton `PanList`,
// import Qinghedu), changed row by row when the drive list, the browse
// states or the desktop selection change. Roles: the fields of PanListRow
// and `entry`, the whole row (QML value type `panListRow`).
class PanListRows : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel *model READ model CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit PanListRows(Container &container, QObject *parent = nullptr);

    QAbstractItemModel *model() const { return m_model; }
    int count() const { return m_model->count(); }
    const QList<PanListRow> &rows() const { return m_model->rows(); }

signals:
    void countChanged();

private:
    void refresh();

    Container &m_container;
    GadgetRowModel<PanListRow> *m_model;
};

} // namespace kvr
