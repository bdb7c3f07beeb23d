#pragma once

#include "home/common/gadget_row_model.h"

#include <QObject>

namespace kvr {

class Container;

// A row of a drive's transfer sheet (QML: `panTransferRow`): the transfer
// record's id (a QML number), its title line, why it failed (empty unless
// it did), its progress (0 to 1) and whether it shows it, and whether its
// cancel does anything.
struct PanTransferRow {
    Q_GADGET
    Q_PROPERTY(double id READ idNumber CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString reason MEMBER reason CONSTANT)
    Q_PROPERTY(double percent MEMBER percent CONSTANT)
    Q_PROPERTY(bool showsProgress MEMBER showsProgress CONSTANT)
    Q_PROPERTY(bool cancellable MEMBER cancellable CONSTANT)
public:
    qint64 id = 0;
    QString title;
    QString reason;
    double percent = 0;
    bool showsProgress = true;
    bool cancellable = true;

    bool operator==(const PanTransferRow &) const = default;

    double idNumber() const { return double(id); }
};

// The rows of the transfer sheet for one drive and one direction (QML type
// `PanTransferRows`, import Qinghedu), newest first, changed row by row as
// the transfers go on. Roles: the fields of PanTransferRow and `entry`, the
// whole row.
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
    const QList<PanTransferRow> &rows() const { return m_model->rows(); }

signals:
    void filterChanged();
    void countChanged();

private:
    void refresh();

    Container &m_container;
    QString m_key;
    bool m_upload = true;
    GadgetRowModel<PanTransferRow> *m_model;
};

} // namespace kvr
