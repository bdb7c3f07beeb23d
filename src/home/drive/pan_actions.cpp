/*
 * Carries out the commands that concern a drive as a whole. Apart from the container reference
 * this object keeps no state: each method reads the notifiers it needs from the container, checks
 * its input, then opens a dialog, asks the server or hands a record to the drive state. Results
 * that arrive later are handled in continuations bound to this object, so they do not run once it
 * is destroyed. Uploads and forwards both need a client for the target drive, and a drive without
 * one is answered with a toast before anything is recorded.
 */
#include "home/drive/pan_actions.h"

#include "cloud/api/kvr_api.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/state/container.h"
#include "drive/ops/pan_ops.h"
#include "drive/state/pan_select_notifier.h"
#include "drive/state/pan_state_notifier.h"
#include "home/desktop/pc_ui_state_notifier.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/transfer/selected_sending_files_notifier.h"

#include <QFileInfo>

namespace kvr {

namespace {

const Logger log("PanUploader");

// A drive operation needs a drive: the empty record is none.
bool isDrive(const UserPanInfo &info)
{
    // openDrive and deleteDrive stop on an empty record here. editDrive does not ask, because
    // there an empty record means a new drive.
    if (info.isEmpty())
        log.warning(QStringLiteral("Not a drive"));
    return !info.isEmpty();
}

QString fileTypeName(FileType type) { return enumName(type); }

} // namespace

// The container is kept by reference, so it must outlive this object and the continuations it
// starts.
PanActions::PanActions(Container &container, QObject *parent) : QObject(parent), m_container(container) {}

void PanActions::openDrive(const UserPanInfo &userPanInfo)
{
    if (!isDrive(userPanInfo))
        return;
    // Selecting comes before the client is asked for, so a drive without a client is still
    // selected and only the listing is left out.
    m_container.read(pcUIStateProvider).setCurrentUserPan(userPanInfo);
    if (const auto client = m_container.read(panStateProvider).getWebDavClient(userPanInfo.uuid))
        m_container.read(panSelectProvider).selectCurrent(*client);
}

void PanActions::editDrive(const UserPanInfo &userPanInfo)
{
    QVariantMap args;
    // For a new drive the argument map stays empty rather than carrying an empty record.
    if (!userPanInfo.isEmpty())
        args.insert(QStringLiteral("userPanInfo"), QVariant::fromValue(userPanInfo));
    m_container.read(navigatorProvider).showDialog(QStringLiteral("CreateOrEditPanDialog"), args);
}

void PanActions::deleteDrive(const UserPanInfo &userPanInfo)
{
    if (!isDrive(userPanInfo))
        return;
    m_container.read(navigatorProvider)
        .showDialog(
            QStringLiteral("ConfirmDialog"),
            {{QStringLiteral("title"), QStringLiteral("确定要删除网盘“%1”吗？").arg(userPanInfo.displayName())}})
        .then(this, [this, info = userPanInfo](const QVariant &answer) {
            // Only an answer equal to true goes on. An invalid variant compares unequal to true
            // and so counts as a refusal.
            if (answer != QVariant(true))
                return;
            // The record was captured by value as info, because the caller's reference may be gone
            // by the time the dialog or the server answers.
            KvrApi::deleteUserPan(info.id)
                .then(this,
                      [this, info](const Resp &resp) {
                          if (resp.code != 0)
                              return;
                          // The selection is cleared before the drive leaves the list, so the
                          // desktop state does not go on holding a drive that was just removed.
                          m_container.read(pcUIStateProvider).setCurrentUserPan(std::nullopt);
                          m_container.read(panStateProvider).deleteUserPan(info);
                      })
                .onFailed(this, [](const std::exception &) { /* the drive stays listed */ });
        });
}

void PanActions::unlock(const QString &key, const QString &password)
{
    auto &overlay = m_container.read(overlayProvider);
    // This exit and the one for a missing client emit unlockFinished before the method returns, so
    // a caller must be connected before it calls.
    if (password.isEmpty()) {
        overlay.showToast(QStringLiteral("请输入密码"));
        emit unlockFinished(key, false);
        return;
    }
    // The typed password is only tried here. It reaches setPanPass further down, and only after
    // the server has answered with code 0.
    const auto client = m_container.read(panStateProvider).getWebDavClient(key, password);
    if (!client) {
        overlay.showToast(QStringLiteral("服务器地址为空"));
        emit unlockFinished(key, false);
        return;
    }
    client->isOnline().then(this, [this, key, password](const Resp &resp) {
        auto &overlay = m_container.read(overlayProvider);
        if (resp.code != 0) {
            overlay.showToast(QStringLiteral("解锁失败：") + resp.msg);
            emit unlockFinished(key, false);
            return;
        }
        // The password is stored before the signal goes out, so whoever reacts to unlockFinished
        // with true already runs after setPanPass.
        m_container.read(panStateProvider).setPanPass(key, password);
        overlay.showToast(QStringLiteral("解锁成功！"));
        emit unlockFinished(key, true);
    });
}

std::optional<QString> PanActions::outboxTarget(const QString &folder, const QString &relativeName)
{
    // split keeps empty parts, so "a//b" gives "a", "" and "b" and each is checked. One refused
    // part refuses the whole name. With folder "/docs", "a/b.txt" becomes "/docs/a/b.txt", while
    // "../b.txt" gives none.
    const QStringList parts = relativeName.split('/');
    for (const QString &part : parts) {
        if (!PanOps::isValidName(part))
            return std::nullopt;
    }
    // An empty folder counts as the root, and a slash is added only where it is missing: "/docs"
    // and "/docs/" both lead to "/docs/".
    QString base = folder.isEmpty() ? QStringLiteral("/") : folder;
    if (!base.endsWith('/'))
        base += '/';
    return base + parts.join('/');
}

void PanActions::uploadOutbox(const QString &key)
{
    auto &outbox = m_container.read(selectedSendingFilesProvider);
    auto &navigator = m_container.read(navigatorProvider);
    // This is a copy of the list, so emptying the outbox at the end does not disturb the loop or
    // the entities made from it.
    const QList<CrossFile> files = outbox.state();
    if (files.isEmpty()) {
        navigator.showDialog(QStringLiteral("NoFilesDialog"));
        return;
    }
    auto &drives = m_container.read(panStateProvider);
    const auto client = drives.getWebDavClient(key);
    if (!client) {
        m_container.read(overlayProvider).showToast(QStringLiteral("目标网盘未设置密码，无法访问"));
        return;
    }
    // The folder is read once before the loop, so all entries go to the same place even if the
    // page moves on meanwhile. A drive that has no listing data takes "/".
    const auto browse = m_container.read(panSelectProvider).getPanSelectorData(key);
    const QString folder = browse ? browse->path : QStringLiteral("/");
    int skipped = 0;
    for (const CrossFile &file : files) {
        // A text or in-memory entry has no file here to upload.
        const auto target = outboxTarget(folder, file.name);
        // The test for a path must come first, since the next condition dereferences it. A
        // directory fails isFile and is counted as skipped too.
        if (!file.path || !QFileInfo(*file.path).isFile() || !target) {
            ++skipped;
            continue;
        }
        // The entity's name is the last part alone, while the target keeps the relative folder:
        // "a/b.txt" is named "b.txt" and goes to "/docs/a/b.txt".
        const PanLocalEntity entity{
            0,         QFileInfo(file.name).fileName(), fileTypeName(file.fileType), file.size, key, target,
            file.path, QDateTime::currentDateTime()};
        drives.addSendEntry(*client, entity).onFailed(this, [](const std::exception &e) {
            log.warning(QStringLiteral("An outbox upload could not be recorded"), QString::fromUtf8(e.what()));
        });
    }
    if (skipped > 0)
        log.info(QStringLiteral("outbox entries without a file here were not uploaded: ") + QString::number(skipped));
    outbox.reset().onFailed(this,
                            [](const std::exception &) { log.warning(QStringLiteral("The outbox was not emptied")); });
}

void PanActions::forwardTo(const QString &key, const PanLocalEntity &file)
{
    auto &drives = m_container.read(panStateProvider);
    if (!drives.getPanSate(key))
        return;
    PanLocalEntity entity = file;
    const auto client = drives.getWebDavClient(key);
    if (!client) {
        m_container.read(overlayProvider).showToast(QStringLiteral("目标网盘未设置密码，无法访问"));
        return;
    }
    const auto browse = m_container.read(panSelectProvider).getPanSelectorData(key);
    const QString folder = browse ? browse->getSelectPath() : QStringLiteral("/");
    // The copy keeps the name, size and local path of the source. Its id, drive key and drive path
    // are replaced, so that it becomes an entry of the target drive and not the source's record.
    entity.id = 0;
    entity.webdavClientId = key;
    entity.panPath = folder + entity.fileName;
    drives.addSendEntry(*client, entity).onFailed(this, [](const std::exception &e) {
        log.warning(QStringLiteral("A forward could not be recorded"), QString::fromUtf8(e.what()));
    });
    m_container.read(overlayProvider).showToast(QStringLiteral("转发成功"));
}

void PanActions::showTransfers(const QString &key, bool upload)
{
    m_container.read(navigatorProvider)
        .showDialog(QStringLiteral("PanUploadManagerDialog"),
                    {{QStringLiteral("driveKey"), key}, {QStringLiteral("upload"), upload}});
}

// This takes only the record id and asks for no client, so a locked drive is not turned away here.
void PanActions::cancelTransfer(qint64 recordId) { m_container.read(panStateProvider).cancelTransfer(recordId); }

} // namespace kvr
