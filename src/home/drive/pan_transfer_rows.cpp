#include "home/drive/pan_transfer_rows.h"

#include "core/state/container.h"
#include "drive/state/pan_state_notifier.h"
#include "drive/transfer/pan_file_state.h"
#include "home/drive/pan_views.h"

namespace kvr {

PanTransferRows::PanTransferRows(QObject *parent) : PanTransferRows(Container::global(), parent) {}

PanTransferRows::PanTransferRows(Container &container, QObject *parent)
    : QObject(parent), m_container(container),
      m_model(
          new GadgetRowModel<PanTransferRow>([](const PanTransferRow &row) { return QString::number(row.id); }, this))
{
    connect(&container.read(panFileStateProvider), &NotifierBase::stateChanged, this, &PanTransferRows::refresh);
    connect(&container.read(panStateProvider), &NotifierBase::stateChanged, this, &PanTransferRows::refresh);
    connect(&container.read(panStateProvider), &PanStateNotifier::transfersChanged, this, &PanTransferRows::refresh);
    refresh();
}

void PanTransferRows::setDriveKey(const QString &key)
{
    if (key == m_key)
        return;
    m_key = key;
    emit filterChanged();
    refresh();
}

void PanTransferRows::setUpload(bool upload)
{
    if (upload == m_upload)
        return;
    m_upload = upload;
    emit filterChanged();
    refresh();
}

void PanTransferRows::refresh()
{
    const auto &drives = m_container.read(panStateProvider);
    const std::optional<qint64> running = drives.runningTransfer(m_key);
    const QList<PanFileState> &files = m_container.read(panFileStateProvider).state();
    QList<PanTransferRow> rows;
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        if (it->entity.webdavClientId != m_key || it->isUpload != m_upload)
            continue;
        const bool isRunning = running == it->entity.id;
        rows.append(PanTransferRow{it->entity.id,
                                   panTransferTitle(*it, isRunning ? std::optional(it->isUpload) : std::nullopt,
                                                    drives.isQueued(it->entity.id)),
                                   panTransferReason(*it), it->percent, panTransferShowsProgress(*it),
                                   panTransferCancellable(*it)});
    }
    const int before = count();
    m_model->setRows(rows);
    if (count() != before)
        emit countChanged();
}

} // namespace kvr
