#pragma once

#include "home/common/row_list_model.h"

#include <QVariantMap>

namespace kvr {

// The outbox as a list model for the views that show it as a strip or a
// list: one row per entry with the keys of Outbox.entries as roles. A
// change of the outbox reaches the views as the rows that changed.
class OutboxModel : public RowListModel<QVariantMap> {
    Q_OBJECT
public:
    explicit OutboxModel(QObject *parent = nullptr) : RowListModel(parent) {}

    void setEntries(const QVariantList &entries);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace kvr
