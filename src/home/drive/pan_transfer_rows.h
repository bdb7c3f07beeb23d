#pragma once

#include "home/common/map_row_model.h"

#include <QObject>

namespace kvr {

class Container;

// The rows of the transfer sheet for one drive and one direction (QML type
// `PanTransferRows`, import Qinghedu), newest first: {id, title,
// percent}, changed row by row as the transfers go on.
class PanTransferRows : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString driveKey READ driveKey WRITE setDriveKey NOTIFY filterChanged)
    Q_PROPERTY(bool upload READ upload WRITE setUpload NOTIFY filterChanged)
    Q_PROPERTY(QAbstractItemModel *model READ model CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit PanTransferRows(QObject *parent = nullptr);
    PanTransferRows(Container &container, QObject *parent = nullptr);

    QString driveKey() const { return m_key; }
    void setDriveKey(const QString &key);
    bool upload() const { return m_upload; }
    void setUpload(bool upload);
    QAbstractItemModel *model() const { return m_model; }
    int count() const { return m_model->count(); }
    const QList<QVariantMap> &rows() const { return m_model->rows(); }

signals:
    void filterChanged();
    void countChanged();

private:
    void refresh();

    Container &m_container;
    QString m_key;
    bool m_upload = true;
    MapRowModel *m_model;
};

} // namespace kvr
