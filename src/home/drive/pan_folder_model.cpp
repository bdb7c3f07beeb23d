#include "home/drive/pan_folder_model.h"

#include "core/state/container.h"
#include "drive/state/pan_loading_notifier.h"
#include "drive/state/pan_select_notifier.h"
#include "drive/state/pan_state_notifier.h"
#include "home/drive/pan_views.h"

namespace kvr {

PanFolderModel::PanFolderModel(QObject *parent) : PanFolderModel(Container::global(), parent) {}

PanFolderModel::PanFolderModel(Container &container, QObject *parent)
    : QObject(parent), m_container(container),
      m_model(new MapRowModel({"path", "isDir", "name", "subtitle", "icon", "localPath", "localName", "openInPlace"},
                              [](const QVariantMap &row) { return row.value(QStringLiteral("path")).toString(); },
                              this))
{
    for (NotifierBase *source : std::initializer_list<NotifierBase *>{
             &container.read(panSelectProvider), &container.read(panFileStateProvider),
             &container.read(panLoadingProvider), &container.read(panStateProvider)})
        connect(source, &NotifierBase::stateChanged, this, &PanFolderModel::refresh);
    refresh();
}

void PanFolderModel::setDriveKey(const QString &key)
{
    if (key == m_key)
        return;
    m_key = key;
    emit driveKeyChanged();
    refresh();
}

void PanFolderModel::refresh()
{
    const PanSelectorData data = m_container.read(panSelectProvider)
                                     .getPanSelectorData(m_key)
                                     .value_or(PanSelectorData{m_key, QStringLiteral("/"), {}, {}});
    m_model->setRows(panFolderRows(data));
    m_path = data.getSelectPath();
    m_breadcrumb.clear();
    for (const PanFolderInfo &folder : data.generateFolders())
        m_breadcrumb.append(QVariantMap{{QStringLiteral("name"), folder.name}, {QStringLiteral("path"), folder.path}});

    m_running.clear();
    if (const auto id = m_container.read(panStateProvider).runningTransfer(m_key)) {
        if (const auto file = m_container.read(panFileStateProvider).getPanFileState(*id))
            m_running = {{QStringLiteral("percent"), file->percent}, {QStringLiteral("isUpload"), file->isUpload}};
    }

    const LoadingState &loading = m_container.read(panLoadingProvider).state();
    const bool other = loading.key && *loading.key != m_key;
    m_loadingState = other ? 0 : loading.state;
    m_loadingProgress = loading.progress;
    emit changed();
}

} // namespace kvr
