#pragma once

#include "home/common/row_list_model.h"
#include "home/receive/receive_view_state.h"

namespace kvr {

class Container;

// The offered files of the waiting offer as the receive options page lists
// them (QML type `ReceiveFileRows`, import Qinghedu): one row per file
// with its shown name, its state in the selection and its size. A change of
// the session or the selection reaches the view as the rows that changed, so
// the page shows an offer of thousands of files at once and follows each
// tick of a checkbox without building its list again.
class ReceiveFileRows : public RowListModel<ReceiveFileView> {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        FileNameRole,
        ShownNameRole,
        FileTypeRole,
        SizeTextRole,
        SelectedRole,
        NameStateRole, // "unchanged", "renamed" or "skipped"
    };

    explicit ReceiveFileRows(QObject *parent = nullptr);
    ReceiveFileRows(Container &container, QObject *parent = nullptr);

    int count() const { return int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void sync();

    Container &m_container;
};

} // namespace kvr
