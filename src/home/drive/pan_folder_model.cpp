/*
 * Keeps a copy of what the notifiers hold about one drive, in the form its page binds to. Each
 * notifier signal leads to a refresh method that reads the current state for the key, compares it
 * with the copy and emits only on a difference. The constructor and a change of key run all the
 * refreshes themselves. The folder is refreshed before the failure, because whether a failure is
 * shown depends on the folder's path.
 */
#include "home/drive/pan_folder_model.h"

#include "core/state/container.h"
#include "drive/state/pan_loading_notifier.h"
#include "drive/state/pan_select_notifier.h"
#include "drive/state/pan_state_notifier.h"
#include "drive/transfer/pan_file_state.h"
#include "core/util/path_folder.h"
#include "home/drive/drive_states.h"

namespace kvr {

// QML creates objects with a parent at most, so this constructor supplies the global container.
PanFolderModel::PanFolderModel(QObject *parent) : PanFolderModel(Container::global(), parent) {}

PanFolderModel::PanFolderModel(Container &container, QObject *parent)
    : QObject(parent), m_container(container), m_model(new PanFolderRowModel(this))
{
    connect(&container.read(panSelectProvider), &NotifierBase::stateChanged, this, &PanFolderModel::refreshFolder);
    connect(&container.read(panSelectProvider), &PanSelectNotifier::failuresChanged, this,
            &PanFolderModel::refreshFailure);
    connect(&container.read(panSelectProvider), &PanSelectNotifier::listingsChanged, this,
            &PanFolderModel::refreshListing);
    connect(&container.read(panSelectProvider), &PanSelectNotifier::operationsChanged, this,
            &PanFolderModel::refreshOperation);
    // The progress values combine these three sources, so one refresh serves them all. The list
    // type is spelled out because the three pointers have different types and could not be deduced
    // from bare braces.
    for (NotifierBase *source :
         std::initializer_list<NotifierBase *>{&container.read(panFileStateProvider),
                                               &container.read(panLoadingProvider), &container.read(panStateProvider)})
        connect(source, &NotifierBase::stateChanged, this, &PanFolderModel::refreshProgress);
    // The signals report only later changes, so the present state is fetched once here.
    refreshFolder();
    refreshProgress();
    refreshFailure();
    refreshListing();
    refreshOperation();
}

void PanFolderModel::setDriveKey(const QString &key)
{
    if (key == m_key)
        return;
    m_key = key;
    // The signal goes out before the refreshes, so a slot on driveKeyChanged still reads the
    // previous drive's rows, path and failure.
    emit driveKeyChanged();
    refreshFolder();
    refreshProgress();
    refreshFailure();
    refreshListing();
    refreshOperation();
}

namespace {

// Whether two listings are the same one: a listing is only ever replaced,
// so sharing the same entries means nothing changed.
bool sameListing(const PanSelectorData &a, const PanSelectorData &b)
{
    // Comparing the data pointers avoids comparing entries. It is sound because m_shown shares the
    // lists it was given: a write elsewhere has to detach to a new buffer, and the old one cannot
    // be freed and reused.
    return a.key == b.key && a.path == b.path && a.files.size() == b.files.size() &&
        a.files.constData() == b.files.constData() && a.localEntities.size() == b.localEntities.size() &&
        a.localEntities.constData() == b.localEntities.constData();
}

} // namespace

void PanFolderModel::refreshFolder()
{
    // A drive without listing data is drawn as an empty root folder.
    PanSelectorData data = m_container.read(panSelectProvider)
                               .getPanSelectorData(m_key)
                               .value_or(PanSelectorData{m_key, QStringLiteral("/"), {}, {}});
    if (m_shown && sameListing(*m_shown, data))
        return;
    m_model->setRows(panFolderRows(data));
    m_path = data.getSelectPath();
    m_breadcrumb.clear();
    for (const PanFolderInfo &folder : data.generateFolders())
        m_breadcrumb.append({folder.name, folder.path});
    m_shown = std::move(data);
    emit changed();
    // Moving to another folder can show or hide a failure without failuresChanged being emitted,
    // so it is judged again against the new m_path.
    refreshFailure();
}

void PanFolderModel::refreshProgress()
{
    PanRunningTransfer running;
    if (const auto id = m_container.read(panStateProvider).runningTransfer(m_key)) {
        if (const auto file = m_container.read(panFileStateProvider).getPanFileState(*id))
            running = {true, file->percent, file->isUpload};
    }
    const LoadingState &loading = m_container.read(panLoadingProvider).state();
    // The loading line is one state for all drives. A key of another drive makes it idle here; a
    // state without a key is taken as it is.
    const bool other = loading.key && *loading.key != m_key;
    const int state = other ? DriveLoading::Idle : loading.state;
    // Loading at progress 1 is finishing, at 0.6 it is not. As the progress itself is not kept, a
    // step from 0.3 to 0.4 emits nothing.
    const bool finishing = state == DriveLoading::Loading && loading.progress >= 1;
    if (running == m_running && state == m_loadingState && finishing == m_loadingFinishing)
        return;
    m_running = running;
    m_loadingState = state;
    m_loadingFinishing = finishing;
    emit progressChanged();
}

void PanFolderModel::refreshFailure()
{
    const auto &browse = m_container.read(panSelectProvider);
    const auto failure = browse.failure(m_key);
    // While the drive has no listing, m_path is only the placeholder "/", so a failure of "/docs"
    // would not match it; the first condition shows it anyway. Once "/b" is shown, a failure of
    // "/a" stays hidden.
    const bool shown = failure && (!browse.getPanSelectorData(m_key) || PathFolder::isSameDir(failure->path, m_path));
    const QString text = shown ? failure->text() : QString();
    const QString path = shown ? failure->path : QString();
    if (text == m_failure && path == m_failurePath)
        return;
    m_failure = text;
    m_failurePath = path;
    emit failureChanged();
}

void PanFolderModel::refreshListing()
{
    const auto &browse = m_container.read(panSelectProvider);
    const bool listing = browse.isListing(m_key);
    const QString path = browse.listingPath(m_key);
    // The path is compared too, because one listing can replace another while the flag stays true.
    if (listing == m_listing && path == m_listingPath)
        return;
    m_listing = listing;
    m_listingPath = path;
    emit listingChanged();
}

void PanFolderModel::refreshOperation()
{
    const QString operation = m_container.read(panSelectProvider).operation(m_key);
    if (operation == m_operation)
        return;
    m_operation = operation;
    emit operationChanged();
}

// Passing on the notifier's own constant keeps the page's fill time and the notifier's from
// drifting apart.
int PanFolderModel::loadingFinishMs() { return PanLoadingNotifier::kLoadingFinishMs; }

} // namespace kvr
