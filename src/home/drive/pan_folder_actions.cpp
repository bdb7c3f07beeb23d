/*
 * Runs what a person does inside one drive, and with its downloaded copies. Commands that need the
 * server first turn the drive's key into a client and stop when there is none. Browsing returns
 * nothing to the caller, because the listing belongs to the select notifier. Creating, renaming
 * and deleting open a busy operation there, run a PanOps future and close the operation again on
 * success or failure. Commands on local copies need no drive and check the file on disk first.
 */
#include "home/drive/pan_folder_actions.h"

#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/state/container.h"
#include "drive/ops/pan_ops.h"
#include "drive/state/pan_select_notifier.h"
#include "drive/state/pan_state_notifier.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/transfer/selected_sending_files_notifier.h"
#include "platform/linux/file_opener.h"

#include <QFileInfo>

namespace kvr {

namespace {

const Logger log("PanManager");

} // namespace

PanFolderActions::PanFolderActions(Container &container, QObject *parent) : QObject(parent), m_container(container) {}

std::optional<WebDavClient> PanFolderActions::clientOf(const QString &key) const
{
    // A missing client is logged here, so the callers only have to return.
    auto client = m_container.read(panStateProvider).getWebDavClient(key);
    if (!client)
        log.warning(QStringLiteral("The drive is locked or has no server address"));
    return client;
}

void PanFolderActions::init(const QString &key)
{
    // Going through selectFolder gives the first listing the same client check as a click on a
    // folder.
    const auto data = m_container.read(panSelectProvider).getPanSelectorData(key);
    selectFolder(key, data ? data->path : QStringLiteral("/"));
}

void PanFolderActions::selectFolder(const QString &key, const QString &path)
{
    // a click on a folder that is being opened joins that listing
    if (const auto client = clientOf(key))
        m_container.read(panSelectProvider).selectFolder(*client, path);
}

void PanFolderActions::listCurrent(const QString &key)
{
    if (const auto client = clientOf(key))
        m_container.read(panSelectProvider).selectCurrent(*client);
}

void PanFolderActions::askFolderName(const QString &key, bool isRename, bool isCurrentFolder, const QString &oldName)
{
    // Renaming the shown folder takes its name from the listing data and ignores oldName; renaming
    // a listed one starts from oldName; creating starts empty. Without listing data the first case
    // starts empty as well.
    QString initial;
    if (isRename && isCurrentFolder) {
        if (const auto data = m_container.read(panSelectProvider).getPanSelectorData(key))
            initial = data->getFolderName();
    } else if (isRename) {
        initial = oldName;
    }
    // submitFolderName reads driveKey, isRename, isCurrentFolder and oldName from its request
    // under these same names, so a key renamed here must be renamed there. It does not read
    // initialText.
    m_container.read(navigatorProvider)
        .showDialog(QStringLiteral("PanFolderNameDialog"),
                    {{QStringLiteral("driveKey"), key},
                     {QStringLiteral("isRename"), isRename},
                     {QStringLiteral("isCurrentFolder"), isCurrentFolder},
                     {QStringLiteral("oldName"), oldName},
                     {QStringLiteral("initialText"), initial}});
}

QString PanFolderActions::failureOf(const QString &key, const QString &text) const
{
    const QString name = m_container.read(panStateProvider).driveName(key);
    // The name is filled in before the text is appended, so a "%1" inside an error text is left
    // alone. A drive named NAS gives “NAS” followed by the text; without a name the text stands
    // alone.
    return name.isEmpty() ? text : QStringLiteral("“%1”").arg(name) + text;
}

bool PanFolderActions::submitFolderName(int navId, const QVariantMap &request, const QString &text)
{
    // This check and the client check return false before an operation is begun, so they leave no
    // busy text behind and no folderNameEnded follows.
    if (text.isEmpty()) {
        m_container.read(overlayProvider).showToast(QStringLiteral("请输入名称"));
        return false;
    }
    const QString key = request.value(QStringLiteral("driveKey")).toString();
    const auto client = clientOf(key);
    if (!client)
        return false;
    auto &browse = m_container.read(panSelectProvider);
    // The number returned stands for this one operation. Both outcomes below must hand it back to
    // endOperation with the same key, or the busy text would stay on the drive's page.
    const int busy = browse.beginOperation(key, QStringLiteral("处理中..."));
    const bool isRename = request.value(QStringLiteral("isRename")).toBool();
    QFuture<void> done = isRename
        ? PanOps::renameFolder(m_container, *client, request.value(QStringLiteral("isCurrentFolder")).toBool(),
                               request.value(QStringLiteral("oldName")).toString(), text)
        : PanOps::createFolder(m_container, *client, text);
    // onFailed comes after then, so it also catches an exception thrown by the success step. The
    // select notifier is captured by reference and has to outlive the future.
    done.then(this,
              [this, navId, key, busy, &browse] {
                  m_container.read(navigatorProvider).closeDialog(navId, true);
                  browse.endOperation(key, busy);
              })
        .onFailed(this, [this, navId, key, busy, &browse](const std::exception &e) {
            browse.endOperation(key, busy);
            m_container.read(overlayProvider).showToast(failureOf(key, QStringLiteral("出现异常：") + errorText(e)));
            // The signal goes out after the busy text has ended, so the dialog, which is still
            // open, can take another try.
            emit folderNameEnded(navId);
        });
    return true;
}

void PanFolderActions::deleteFolder(const QString &key, bool isCurrentFolder, const QString &folderName,
                                    const QRectF &keepVisible)
{
    const auto client = clientOf(key);
    if (!client)
        return;
    // This name serves only the question. The deletion itself gets the flag and the original
    // folderName, so an empty name here does not change what is deleted.
    QString name = folderName;
    if (isCurrentFolder) {
        const auto data = m_container.read(panSelectProvider).getPanSelectorData(key);
        name = data ? data->getFolderName() : QString();
    }
    confirmDeletion(QStringLiteral("确认后，文件夹“%1”内所有内容都会清空，无法恢复，请慎重操作！").arg(name),
                    keepVisible)
        .then(this, [this, client = *client, isCurrentFolder, folderName](bool confirmed) {
            if (!confirmed)
                return;
            auto &overlay = m_container.read(overlayProvider);
            // The listing is looked up again after the answer, since the drive's state can change
            // while the dialog is open.
            if (!m_container.read(panSelectProvider).getPanSelectorData(client.key())) {
                overlay.showToast(QStringLiteral("PanSelectorData 为空，出BUG啦！"));
                return;
            }
            // The PanOps call is an argument, so it runs before reportDeletion begins the busy
            // operation. That is harmless to the outcome: a future that has already finished still
            // runs the handlers attached to it.
            reportDeletion(client.key(), PanOps::deleteFolder(m_container, client, isCurrentFolder, folderName), false);
        });
}

QFuture<bool> PanFolderActions::confirmDeletion(const QString &text, const QRectF &keepVisible)
{
    QVariantMap args{{QStringLiteral("title"), QStringLiteral("请确认是否删除？")},
                     {QStringLiteral("text"), text},
                     {QStringLiteral("confirmLabel"), QStringLiteral("确认")},
                     {QStringLiteral("destructive"), true}};
    // A rectangle with no width or no height is empty, as the default argument is, and then the
    // dialog gets no keepVisible at all.
    if (!keepVisible.isEmpty())
        args.insert(QStringLiteral("keepVisible"), keepVisible);
    // A dismissed dialog need not answer with false: whatever is not equal to true, an invalid
    // variant included, becomes false. The step touches no member, so it needs no context object.
    return m_container.read(navigatorProvider)
        .showDialog(QStringLiteral("ConfirmDialog"), args)
        .then([](const QVariant &answer) { return answer == QVariant(true); });
}

void PanFolderActions::reportDeletion(const QString &key, QFuture<void> deletion, bool isFile)
{
    auto &overlay = m_container.read(overlayProvider);
    auto &browse = m_container.read(panSelectProvider);
    // As in submitFolderName, the number must go back to endOperation on both outcomes. It is
    // ended before the toast, so the result does not appear next to a busy text.
    const int busy = browse.beginOperation(key, QStringLiteral("删除中..."));
    deletion
        .then(this,
              [key, busy, &overlay, &browse] {
                  browse.endOperation(key, busy);
                  overlay.showToast(QStringLiteral("删除成功"));
              })
        .onFailed(this, [this, key, busy, isFile, &overlay, &browse](const std::exception &e) {
            browse.endOperation(key, busy);
            // isFile has no effect on the deletion; it is only passed on for the wording of the
            // failure.
            overlay.showToast(failureOf(key, PanOps::deleteFailureText(e, isFile)));
        });
}

void PanFolderActions::deleteFile(const QString &key, const QString &path, const QRectF &keepVisible)
{
    const auto client = clientOf(key);
    if (!client)
        return;
    // The last section is the bare name for the question, "a.txt" for "/docs/a.txt". The deletion
    // uses the full path.
    const QString name = path.section(QLatin1Char('/'), -1);
    confirmDeletion(QStringLiteral("确认后，文件“%1”将在云端被删除，无法恢复，请慎重操作！").arg(name), keepVisible)
        .then(this, [this, client = *client, path](bool confirmed) {
            if (!confirmed)
                return;
            reportDeletion(client.key(), PanOps::deleteFile(m_container, client, path), true);
        });
}

void PanFolderActions::download(const QString &key, const QString &path)
{
    const auto client = clientOf(key);
    const auto data = m_container.read(panSelectProvider).getPanSelectorData(key);
    if (!client || !data)
        return;
    // The path alone is not enough, since addDownloadEntry takes the listed entry. A path that is
    // not in the current listing, or that belongs to a folder, ends the loop with nothing
    // recorded.
    for (const DavEntry &entry : data->files) {
        if (entry.path == path && !entry.isDir) {
            m_container.read(panStateProvider)
                .addDownloadEntry(*client, entry)
                .onFailed(this, [](const std::exception &e) {
                    log.warning(QStringLiteral("A download could not be recorded"), QString::fromUtf8(e.what()));
                });
            return;
        }
    }
}

bool PanFolderActions::fileGone(const QString &path) const
{
    // True tells the caller to stop, and the toast has then been shown already. A path that leads
    // to a directory counts as gone, because only regular files pass.
    if (!path.isEmpty() && QFileInfo(path).isFile())
        return false;
    m_container.read(overlayProvider).showToast(QStringLiteral("文件不存在"));
    return true;
}

void PanFolderActions::openLocalFile(const QString &path)
{
    if (fileGone(path))
        return;
    if (!FileOpener::openFile(path))
        m_container.read(overlayProvider).showToast(QStringLiteral("无法打开文件：") + QFileInfo(path).fileName());
}

void PanFolderActions::openLocalFolder(const QString &path)
{
    if (fileGone(path))
        return;
    // The opener takes the name and the directory apart: "/data/in/a.txt" is passed as "a.txt" and
    // "/data/in".
    const QFileInfo file(path);
    FileOpener::openFolder(file.fileName(), file.absolutePath());
}

void PanFolderActions::addToOutbox(const QString &path)
{
    auto &overlay = m_container.read(overlayProvider);
    // An empty path is caught before fileGone, which would refuse it too but with its more general
    // text.
    if (path.isEmpty()) {
        overlay.showToast(QStringLiteral("文件不存在，不能添加"));
        return;
    }
    if (fileGone(path))
        return;
    // The path goes in together with the converter that makes an outbox entry of it, so no
    // CrossFile is built here.
    m_container.read(selectedSendingFilesProvider)
        .addFiles<QString>(&CrossFileConverters::convertFilePath, {path})
        .onFailed(this, [](const std::exception &e) {
            log.warning(QStringLiteral("A downloaded file could not go to the outbox"), QString::fromUtf8(e.what()));
        });
    overlay.showToast(QStringLiteral("添加成功"));
}

} // namespace kvr
