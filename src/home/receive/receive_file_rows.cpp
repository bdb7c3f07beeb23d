/*
 * Keeps a list model in step with the server's session and the user's selection. A state change of
 * either one runs sync(), which builds the full set of rows and hands it to syncRows() with the
 * file id as the key that matches old rows to new ones. The view then reads single values from
 * m_rows through data().
 */
#include "home/receive/receive_file_rows.h"

#include "nearby/server/selected_receiving_files_notifier.h"
#include "nearby/server/server_notifier.h"

namespace kvr {

ReceiveFileRows::ReceiveFileRows(QObject *parent) : ReceiveFileRows(Container::global(), parent) {}

ReceiveFileRows::ReceiveFileRows(Container &container, QObject *parent)
    : RowListModel<ReceiveFileView>(parent), m_container(container)
{
    connect(&container.read(serverProvider), &NotifierBase::stateChanged, this, [this] { sync(); });
    connect(&container.read(selectedReceivingFilesProvider), &NotifierBase::stateChanged, this, [this] { sync(); });
    // Fills the rows at once, as the signals only report later changes.
    sync();
}

void ReceiveFileRows::sync()
{
    const auto &server = m_container.read(serverProvider).state();
    // Taken before syncRows() changes the rows, so that countChanged() is emitted only for a
    // different number of files; ticking a checkbox leaves it silent.
    const qsizetype before = m_rows.size();
    if (server && server->session)
        syncRows(buildReceiveFileRows(*server->session, m_container.read(selectedReceivingFilesProvider).state()),
                 [](const ReceiveFileView &row) { return row.id; });
    else
        syncRows({}, [](const ReceiveFileView &row) { return row.id; });
    if (m_rows.size() != before)
        emit countChanged();
}

QVariant ReceiveFileRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ReceiveFileView &row = m_rows.at(index.row());
    switch (role) {
    case IdRole: return row.id;
    case FileNameRole: return row.fileName;
    case ShownNameRole: return row.shownName;
    // Enums reach QML as their names, so the page compares text, not numbers.
    case FileTypeRole: return enumName(row.fileType);
    case SizeTextRole: return row.sizeText;
    case SelectedRole: return row.selected;
    case NameStateRole: return enumName(row.nameState);
    default: return {};
    }
}

QHash<int, QByteArray> ReceiveFileRows::roleNames() const
{
    // The id is exposed as fileId, since id is reserved in QML.
    return {{IdRole, "fileId"},          {FileNameRole, "fileName"}, {ShownNameRole, "shownName"},
            {FileTypeRole, "fileType"},  {SizeTextRole, "sizeText"}, {SelectedRole, "selected"},
            {NameStateRole, "nameState"}};
}

} // namespace kvr
