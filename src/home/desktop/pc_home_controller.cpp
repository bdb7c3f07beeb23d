/*
 * Carries out what the desktop home page asks for: switching tabs, feeding the outbox and telling
 * the right-hand pane what to show. Dropped, pasted and file-manager paths all end in the shared
 * outbox notifier, with folders and files taking separate calls. That work is asynchronous, so
 * failures are caught twice: a try block takes what is thrown while starting, and guard() reports
 * what a future brings later. The view methods only read the current selection and turn it into a
 * view name and then a resource URL.
 */
#include "home/desktop/pc_home_controller.h"

#include "core/files/file_utils.h"
#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "core/shell/window_visibility.h"
#include "core/logging/error_reporter.h"
#include "core/state/container.h"
#include "core/util/off_main_thread.h"
#include "home/desktop/clipboard_text.h"
#include "home/desktop/home_tab_notifier.h"
#include "home/desktop/pc_ui_state_notifier.h"
#include "nearby/clipboard/clipboard_notifier.h"
#include "nearby/clipboard/clipboard_sync.h"
#include "nearby/clipboard/device_setting_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/corvane_device.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/chat/unify_message_provider.h"
#include "nearby/transfer/selected_sending_files_notifier.h"
#include "platform/linux/shortcut_menu_bridge.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QQmlEngine>

#include <memory>

namespace kvr {

namespace {

const Logger log("PCHomePage");

// Failures of the page's own asynchronous work go to the error guard.
void reportFailure(const std::exception &e) { reportErrorAndLog(QString::fromUtf8(e.what()), currentStackTrace()); }

// Reports a future's failure while the context object lives. A future with a value is first turned
// into a void one by dropping its result, so the recursion goes one step deep.
template <class T>
void guard(QFuture<T> future, QObject *context)
{
    if constexpr (std::is_void_v<T>)
        future.onFailed(context, [](const std::exception &e) { reportFailure(e); });
    else
        guard(future.then([](const T &) {}), context);
}

// Counts the files below a folder away from the main thread.
QFuture<int> countFilesInBackground(const QString &folder)
{
    // The folder is captured by value because the worker may run after the caller's string is
    // gone.
    return runOffMainThread([folder] { return countFilesRecursively(folder); });
}

} // namespace

PCHomeController::PCHomeController(Container &container, QObject *parent) : QObject(parent), m_container(container) {}

void PCHomeController::goToPage(int index)
{
    // An index outside 0 to 3 makes homeTabAt() throw before anything is dispatched, so the tab
    // stays as it was.
    try {
        m_container.read(homeTabProvider).dispatch(SetHomeTabAction{homeTabAt(index)});
    } catch (const Error &e) {
        log.warning(QStringLiteral("Cannot switch to page %1").arg(index), e.message());
    }
}

void PCHomeController::start()
{
    log.info(QStringLiteral("add listener3333"));
    ShortcutMenuBridge::instance().attach();
    log.info(QStringLiteral("add listener"));
    // The clipboard watcher follows the sync switch from here on.
    m_container.read(clipboardNotifier).setListener();
    // The tab belongs to the whole application and may still hold another page from before, hence
    // the reset.
    m_container.read(homeTabProvider).dispatch(SetHomeTabAction{HomeTab::connections});
}

void PCHomeController::stop() { log.info(QStringLiteral("remove listener")); }

void PCHomeController::lifecycleStateChanged(const QString &state)
{
    log.info(QStringLiteral("current app state is ") + state);
}

void PCHomeController::loadAfterFirstFrame()
{
    // The three loads do not wait for each other. An exception thrown while one is being started
    // skips those after it; a failure that comes later through a future leaves the others running.
    try {
        guard(m_container.read(unifyMessageProvider).initHistory(), this);
        guard(m_container.read(selectedSendingFilesProvider).initDataFromLocal(), this);
        guard(m_container.read(deviceSettingProvider).initHistory(), this);
        // The drives and the roster of a stored session come with its check
        // (the connections list's, at every start), as they do after a
        // sign-in: asked for here as well, each would be asked for twice.
    } catch (const std::exception &e) {
        reportFailure(e);
    }
}

// The returned future can be dropped here, as addDroppedFiles() has already attached the failure
// report.
void PCHomeController::dropFiles(const QList<QUrl> &urls) { addDroppedFiles(urls); }

QFuture<void> PCHomeController::addDroppedFiles(const QList<QUrl> &urls)
{
    QFuture<void> added;
    try {
        auto &outbox = m_container.read(selectedSendingFilesProvider);
        if (urls.size() == 1 && QFileInfo(urls.first().toLocalFile()).isDir()) {
            // The count is dropped so that both branches yield a QFuture<void>.
            added = outbox.addDirectory(urls.first().toLocalFile()).then([](int) {});
        } else {
            QList<XFile> items;
            for (const QUrl &url : urls) {
                const QString path = url.toLocalFile();
                items.append(XFile{QFileInfo(path).fileName(), path});
            }
            added = outbox.addFiles<XFile>(&CrossFileConverters::convertXFile, items);
        }
    } catch (...) {
        // An exception thrown at once becomes a failed future, so callers and guard() meet
        // failures in one form only.
        added = QtFuture::makeExceptionalFuture(std::current_exception());
    }
    // Runs only when the addition succeeded; a failure passes over it and reaches guard().
    auto done = added.then(this, [this] { goToPage(0); });
    guard(done, this);
    return done;
}

void PCHomeController::onShortcutMenuClicked(const QString &key, const QString &path)
{
    log.info(QStringLiteral("detected--- ") + key + QStringLiteral(", path = ") + path);
    try {
        auto &outbox = m_container.read(selectedSendingFilesProvider);
        if (QFileInfo(path).isDir()) {
            // Counting takes place on another thread, and the outbox may be destroyed meanwhile;
            // the guarded pointer then turns null and nothing is added.
            QPointer<SelectedSendingFilesNotifier> target(&outbox);
            auto counted = countFilesInBackground(path).then(this, [this, target, path](int count) {
                // The limit itself is allowed: a folder with 100 files is added, one with 101 gets
                // the toast. Counting first keeps a huge folder from entering the outbox at all.
                if (count > kMaxShortcutMenuFiles) {
                    log.info(QStringLiteral("file too much, count is %1, do not add").arg(count));
                    m_container.read(overlayProvider)
                        .showToast(QStringLiteral("文件过多，达到%1个，最多支持100个").arg(count));
                    return;
                }
                if (target)
                    guard(target->addDirectory(path), target.data());
            });
            guard(counted, this);
        } else {
            guard(outbox.addFiles<QString>(&CrossFileConverters::convertFilePath, {path}), this);
        }
    } catch (const std::exception &e) {
        reportFailure(e);
    }
    // Does not wait for the addition: the window is asked to show while a folder may still be
    // counted, and also when adding failed.
    if (key == QLatin1String("add_to_kvr_and_open"))
        showFromTray();
}

void PCHomeController::pasteFiles()
{
    log.info(QStringLiteral("检测到应用内粘贴操作"));
    // A copied image becomes a PNG file in the clipboard cache folder.
    const auto paths = getClipboardContentCacheFileList();
    log.info(QStringLiteral("cached to file: ") + (paths ? paths->join(QStringLiteral(", ")) : QStringLiteral("null")));
    if (!paths)
        return;
    log.info(QStringLiteral("添加文件到待发文件箱"));
    try {
        auto &outbox = m_container.read(selectedSendingFilesProvider);
        // Folders go in first, each with the files below it; the other paths
        // follow together. Each addition publishes the outbox at once.
        QStringList files;
        // For a.txt, photos (a folder) and b.txt, photos is added on its own during the loop, then
        // a.txt and b.txt go in one call.
        for (const QString &path : *paths) {
            if (QFileInfo(path).isDir())
                guard(outbox.addDirectory(path), this);
            else
                files << path;
        }
        // With folders only there is nothing left, and the second call is skipped.
        if (!files.isEmpty())
            guard(outbox.addFiles<QString>(&CrossFileConverters::convertFilePath, files), this);
    } catch (const std::exception &e) {
        reportFailure(e);
    }
}

// Works out the pane's view from the selection alone and changes nothing. Without a chat device
// the record is this device's own and isAllDevices is true.
ConnectionsDetail PCHomeController::connectionsDetail() const
{
    const PCUIState &selection = m_container.read(pcUIStateProvider).state();
    bool ownDevice = false;
    Device device;
    if (selection.currentChatDevice) {
        device = *selection.currentChatDevice;
        // The row of one of the account's devices (a record of its did under
        // another certificate is a stranger's, chatted with on the LAN).
        ownDevice = isOwnDeviceShown(m_container, device);
    } else {
        device = m_container.read(deviceFullInfoProvider).state();
    }
    ConnectionsDetail detail{QString(), device, !ownDevice, selection.userPanInfo.value_or(UserPanInfo{})};
    // The order decides. One of the account's own devices is also a chat device, so it has to be
    // tested before the last branch or it would open as "localChat".
    if (selection.isFileHelperSelected || ownDevice)
        detail.view = QStringLiteral("fileHelper");
    else if (selection.userPanInfo)
        detail.view = QStringLiteral("pan");
    else if (!selection.currentChatDevice)
        detail.view = QStringLiteral("empty");
    else
        detail.view = QStringLiteral("localChat");
    return detail;
}

QUrl PCHomeController::viewUrl(const QString &name) const
{
    // QFile needs the resource path starting with ":/", while a URL needs "qrc" before it:
    // "widgets/PanManagerPage" gives
    // "qrc:/qt/qml/Qinghedu/screens/qml/widgets/PanManagerPage.qml".
    const QString path = QStringLiteral(":/qt/qml/Qinghedu/screens/qml/") + name + QStringLiteral(".qml");
    return QFile::exists(path) ? QUrl(QStringLiteral("qrc") + path) : QUrl();
}

QUrl PCHomeController::connectionsViewUrl(const QString &view) const
{
    // "empty" has no entry on purpose of the lookup: a view without a document yields an empty
    // URL.
    static const QHash<QString, QString> documents{
        {QStringLiteral("list"), QStringLiteral("widgets/ConnectionsTab")},
        {QStringLiteral("fileHelper"), QStringLiteral("widgets/FileHelperPage")},
        {QStringLiteral("pan"), QStringLiteral("widgets/PanManagerPage")},
        {QStringLiteral("localChat"), QStringLiteral("widgets/LocalChatPage")},
    };
    const auto document = documents.constFind(view);
    return document == documents.cend() ? QUrl() : viewUrl(*document);
}

QList<QUrl> PCHomeController::firstPageViews() const
{
    QList<QUrl> views{connectionsViewUrl(QStringLiteral("list"))};
    // With nothing selected the view is "empty", its URL is empty too, and the list stays the only
    // entry.
    if (const QUrl detail = connectionsViewUrl(connectionsDetail().view); !detail.isEmpty())
        views.append(detail);
    return views;
}

void createHomeDesktopSingletons(Container &container)
{
    // The container is the QObject parent and deletes both objects, so no pointer is kept here.
    new PCHomeController(container, &container);
    new ClipboardText(&container);
}

} // namespace kvr
