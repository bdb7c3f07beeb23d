/*
 * Carries out what the user asks of a local-network conversation: sending and resending, passing
 * on the clipboard, clearing, deleting, and filling the outbox. The handlers that take a device
 * turn it into an optional through deviceOf and return early when it is empty. They then read the
 * notifiers they need from the container and chain the remaining steps as future continuations, so
 * most outcomes arrive after the call has returned. The pickers and send() meet in the
 * selected-files notifier: the pickers add to it, send() reads it. The picker folder is held in
 * memory and in the persistent store.
 */
#include "home/chat/local_chat_actions.h"
#include "core/i18n/error_text.h"
#include "home/chat/chat_transfer_modes.h"
#include "home/chat/cloud_chat_model.h"
#include "home/chat/file_helper_conversation.h"

#include "core/files/destination.h"
#include "core/files/file_error.h"
#include "core/files/file_utils.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/settings/persistence_service.h"
#include "core/settings/settings_notifier.h"
#include "core/state/container.h"
#include "home/chat/local_chat_model.h"
#include "home/desktop/pc_ui_state_notifier.h"
#include "nearby/chat/unify_message_provider.h"
#include "nearby/chat/direct_message_notifier.h"
#include "nearby/clipboard/clipboard_notifier.h"
#include "nearby/clipboard/device_setting_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/multicast_service.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/send/send_notifier.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/transfer/selected_sending_files_notifier.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlEngine>

namespace kvr {

static const Logger log("LocalChatPage");

namespace {

// The device a screen gave, none while it holds the empty record.
std::optional<Device> deviceOf(const Device &device) { return device.isEmpty() ? std::nullopt : std::optional(device); }

// A continuation that returns nothing would drop its error silently, so chains end here. The
// handler is tied to `context`: once that object is destroyed it no longer runs. `what` is copied
// into it because the caller's string is gone by then.
void logFailure(QFuture<void> future, QObject *context, const QString &what)
{
    future.onFailed(context, [what](const std::exception &e) { log.warning(what, QString::fromUtf8(e.what())); });
}

} // namespace

LocalChatActions::LocalChatActions(Container &container, QObject *parent)
    : QObject(parent), m_container(container), m_sender(container)
{
    // Until a folder is chosen in, the pickers open in the receive folder.
    connect(&container.read(settingsProvider), &NotifierBase::stateChanged, this, [this] {
        if (m_pickFolder.isEmpty())
            emit pickerFolderChanged();
    });
}

QString LocalChatActions::peerKey(const Device &device) const
{
    const auto d = deviceOf(device);
    return d ? UnifyMessageProvider::peerKey(*d) : QString();
}

// Alias "Desk" with model "PC" gives "Desk(PC)"; an empty device gives an empty title.
QString LocalChatActions::title(const Device &device) const
{
    const auto d = deviceOf(device);
    if (!d)
        return {};
    // A device that does not tell its model is named by its alias alone.
    if (!d->deviceModel || d->deviceModel->isEmpty())
        return d->alias;
    return d->alias + QStringLiteral("(") + *d->deviceModel + QStringLiteral(")");
}

// True means only that sending was started. A later failure reaches the log, not the caller.
bool LocalChatActions::send(const Device &device, const QString &text)
{
    const auto peer = deviceOf(device);
    if (!peer)
        return false;
    // The list is copied now and captured below, so the session gets the outbox as it stood at
    // this moment, even if the selection changes while the text is on its way.
    const QList<CrossFile> files = m_container.read(selectedSendingFilesProvider).state();
    // Blank text alone stops here; blank text with two selected files goes on, because the files
    // are reason enough.
    if (text.trimmed().isEmpty() && files.isEmpty())
        return false;
    Container *c = &m_container;
    // The files wait for the text's future. If that future fails, this continuation is skipped and
    // the exception travels on to logFailure.
    auto sent = m_sender.send(*peer, text).then(this, [c, peer = *peer, files] {
        if (!files.isEmpty())
            c->read(sendProvider).startSession(peer, files);
    });
    logFailure(sent, this, QStringLiteral("Sending failed"));
    return true;
}

// Looks the message up by id in the peer's timeline. An unknown id, or an item that has not
// failed, changes nothing.
void LocalChatActions::resend(const Device &device, const QString &messageId)
{
    const auto peer = deviceOf(device);
    if (!peer)
        return;
    auto &timelines = m_container.read(unifyMessageProvider);
    for (const UnifyMessage &m : timelines.timeline(UnifyMessageProvider::peerKey(*peer))) {
        if (m.getId() != messageId)
            continue;
        // For a text, -1 is the status that permits another attempt; a file is judged by its send
        // outcome instead.
        if (m.directMessage && m.directMessage->status == -1) {
            // The whole text: one of an earlier run is shown by its start.
            auto resent = timelines.whole(m).then(this, [this, peer = *peer](const UnifyMessage &whole) {
                return m_sender.resend(peer, *whole.directMessage);
            });
            // The continuation itself returns a future, so the result is nested. Unwrapping it
            // lets a failure to read the whole text and a failure to send it both end in this log
            // line.
            logFailure(resent.unwrap(), this, QStringLiteral("Sending again failed"));
        } else if (m.sendEntry && m.sendEntry->result() == SendOutcome::failed) {
            resendFile(*peer, *m.sendEntry);
        }
        // The loop must end with the match: the resend may already have changed the timeline being
        // walked.
        return;
    }
}

void LocalChatActions::resendFile(const Device &peer, const SendHistoryEntry &entry)
{
    // The file goes out again in a send session of its own, as it went the
    // first time; the new attempt shows as a message of its own.
    try {
        // A missing path is thrown rather than returned, so it takes the same route as a failing
        // conversion: one log line and one toast.
        if (!entry.path)
            throw FileError(ErrorKind::fileMissing, QStringLiteral("no local file"));
        const CrossFile file = CrossFileConverters::convertXFile(XFile{entry.fileName, *entry.path});
        m_container.read(sendProvider).startSession(peer, {file});
    } catch (const Error &e) {
        log.warning(QStringLiteral("Sending the file again failed"), e.message());
        showToast(QStringLiteral("文件不存在"));
    }
}

// Checks run from the device to the content: a peer without did gets its own toast before the
// clipboard is read at all.
void LocalChatActions::sendClipboard(const Device &device)
{
    const auto peer = deviceOf(device);
    if (!peer)
        return;
    if (!peer->did) {
        showToast(QStringLiteral("目标设备不支持剪贴板同步功能"));
        return;
    }
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QString text = clipboard ? clipboard->text() : QString();
    // The text is not trimmed, so spaces alone count as content here, unlike in send().
    if (text.isEmpty()) {
        showToast(QStringLiteral("剪贴板无内容"));
        return;
    }
    // Shared by two routes: exceptions thrown while the message is built or the request started
    // reach the catch below, later ones come through the future's onFailed. It captures nothing,
    // so it can be copied into the continuation.
    auto failed = [](const std::exception &e) {
        log.info(QStringLiteral("剪贴板同步失败！") + QString::fromUtf8(e.what()));
        showToast(QStringLiteral("剪贴板同步失败，出现异常：") + errorText(e));
    };
    try {
        const DirectMessageEntry entry =
            buildClipboardMessage(*peer, m_container.read(deviceFullInfoProvider).state(), text);
        m_container.read(multicastProvider)
            ->sendDirectMessage(*peer, entry)
            .then(this,
                  [](const HttpResponse &) {
                      log.info(QStringLiteral("剪贴板同步成功！"));
                      showToast(QStringLiteral("剪贴板同步成功！"));
                  })
            .onFailed(this, [failed](const std::exception &e) { failed(e); });
    } catch (const std::exception &e) {
        failed(e);
    }
}

void LocalChatActions::setClipboardSync(const Device &device, bool allowed)
{
    const auto peer = deviceOf(device);
    if (!peer)
        return;
    logFailure(m_container.read(deviceSettingProvider).enableDeviceSyncClipboard(peer->did, allowed), this,
               QStringLiteral("Storing the clipboard permission failed"));
}

// The container, not a LocalChatActions, is the context of the continuations, so callers without
// such an object can use this too. A failing removal is not caught here; it passes into the
// returned future.
QFuture<bool> confirmAndClearConversation(Container &container, const Device &device)
{
    const QVariantMap args{{QStringLiteral("text"), QStringLiteral("是否清空会话记录")},
                           {QStringLiteral("withFileOption"), true}};
    Container *c = &container;
    return container.read(navigatorProvider)
        .showDialog(QStringLiteral("DeleteMsgAlertDialog"), args)
        .then(c,
              [c, device](const QVariant &answer) {
                  // A dialog closed without an answer yields an invalid variant, which counts as
                  // "not cleared".
                  if (!answer.isValid())
                      return QtFuture::makeReadyFuture(false);
                  // An answer without this entry reads as false, so files are deleted only on an
                  // explicit yes.
                  const bool deleteFile = answer.toMap().value(QStringLiteral("deleteFile")).toBool();
                  return c->read(unifyMessageProvider).removeByChatDevice(device, deleteFile).then(c, [] {
                      return true;
                  });
              })
        .unwrap();
}

void LocalChatActions::clearConversation(const Device &device, bool closePage)
{
    const auto peer = deviceOf(device);
    if (!peer)
        return;
    Container *c = &m_container;
    confirmAndClearConversation(m_container, *peer)
        .then(this,
              [this, c, key = UnifyMessageProvider::peerKey(*peer), closePage](bool cleared) {
                  if (!cleared)
                      return;
                  // Emitted before the page is popped, so directly connected listeners hear of it
                  // while the page is still on the stack.
                  emit conversationCleared(key);
                  if (closePage)
                      c->read(navigatorProvider).pop();
              })
        .onFailed(this, [](const std::exception &e) {
            log.warning(QStringLiteral("Clearing a conversation failed"), QString::fromUtf8(e.what()));
        });
}

// The selection is read only after the removal has succeeded, so a conversation the user switched
// to meanwhile is left alone.
QFuture<void> deleteConversationWith(Container &container, const Device &device)
{
    Container *c = &container;
    return container.read(nearbyDevicesProvider).removeDevice(device).then(c, [c, device] {
        PCUIStateNotifier &selection = c->read(pcUIStateProvider);
        const auto &shown = selection.state().currentChatDevice;
        // Compares conversation keys, not whole records, since two records of one device may
        // differ in other details.
        if (shown && UnifyMessageProvider::peerKey(*shown) == UnifyMessageProvider::peerKey(device))
            selection.selectFileHelper();
    });
}

void LocalChatActions::deleteConversation(const Device &device)
{
    const auto peer = deviceOf(device);
    if (!peer)
        return;
    const QVariantMap args{{QStringLiteral("title"), QStringLiteral("确定要删除会话吗？")},
                           {QStringLiteral("text"), QStringLiteral("注意：删除会话并不会清空消息记录")}};
    Container *c = &m_container;
    m_container.read(navigatorProvider)
        .showDialog(QStringLiteral("ConfirmDialog"), args)
        .then(this, [this, c, peer = *peer](const QVariant &answer) {
            // Closing the dialog gives an invalid variant, which converts to false and so means
            // no.
            if (!answer.toBool())
                return;
            // This inner chain is not returned to the outer one, so it needs its own failure log.
            // The return to the home page happens only if the removal succeeded.
            auto removed = deleteConversationWith(*c, peer).then(c, [c] { c->read(navigatorProvider).popToRoot(); });
            logFailure(removed, this, QStringLiteral("Deleting a conversation failed"));
        });
}

QString LocalChatActions::pickerFolder() const
{
    // The folder last chosen in (kept across starts), else the receive folder.
    QString folder = m_pickFolder;
    if (folder.isEmpty())
        folder = m_container.read(persistenceProvider)->getPickerFolder().value_or(QString());
    // The check covers both the folder of this run and the stored one: either may have been
    // deleted since it was chosen.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = getUserFileSaveDir(m_container);
    return folderOrHome(folder);
}

QUrl LocalChatActions::pickerFolderUrl() const { return QUrl::fromLocalFile(pickerFolder()); }

void LocalChatActions::setPickerFolder(const QString &folder)
{
    if (folder == m_pickFolder)
        return;
    // Memory is set before the store is tried, so the new folder holds for this run even when
    // storing it fails; the signal below is sent in both cases.
    m_pickFolder = folder;
    try {
        m_container.read(persistenceProvider)->setPickerFolder(folder);
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("The picker's folder was not stored"), QString::fromUtf8(e.what()));
    }
    emit pickerFolderChanged();
}

void LocalChatActions::pickFiles(const QString &title)
{
    m_container.read(navigatorProvider)
        .showDialog(QStringLiteral("FilePickerDialog"),
                    {{QStringLiteral("title"), title}, {QStringLiteral("folder"), pickerFolder()}})
        .then(this, [this](const QVariant &answer) {
            // A cancelled dialog gives a variant that converts to an empty list, so cancelling and
            // choosing nothing end alike.
            QList<XFile> items;
            for (const QVariant &chosen : answer.toList()) {
                const QFileInfo file(chosen.toString());
                items.append(XFile{file.fileName(), file.absoluteFilePath()});
            }
            if (items.isEmpty())
                return; // cancelled
            // The first file decides: picking "/home/a/x.png" makes "/home/a" the next starting
            // folder.
            setPickerFolder(QFileInfo(items.first().path).absolutePath());
            logFailure(m_container.read(selectedSendingFilesProvider)
                           .addFiles<XFile>(&CrossFileConverters::convertXFile, items),
                       this, QStringLiteral("Failed to pick files"));
        });
}

void LocalChatActions::addPickedFolder(const QUrl &url)
{
    // A URL that is not a local file gives an empty path and is ignored.
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return;
    // cleanPath drops a trailing slash, without which the parent would come out wrong:
    // "/data/photos/" has to give "/data", not "/data/photos".
    setPickerFolder(QFileInfo(QDir::cleanPath(path)).absolutePath());
    // The empty continuation discards the int so that the future fits logFailure; an exception
    // still passes through it.
    logFailure(m_container.read(selectedSendingFilesProvider).addDirectory(path).then([](int) {}), this,
               QStringLiteral("Failed to pick directory"));
}

// The container becomes the parent and thereby the owner, which is why the pointer is not kept.
void createChatSingletons(Container &container) { new LocalChatActions(container, &container); }

} // namespace kvr
