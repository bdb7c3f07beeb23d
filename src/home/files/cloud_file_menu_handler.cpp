/*
 * Builds and runs the context menu of a file in a cloud message. Both the entry list and a click
 * first pass the file through actedOn, so an unfinished download counts as absent in either path.
 * Work on the local file goes to the shared file_menu helpers, the outbox or the clipboard, while
 * download and message deletion go through m_actions, which has to be set before those two can do
 * anything. Deletion is a chain of futures: dialog, message, then local files. The last function
 * creates this handler along with the other file singletons and wires its actions.
 */
#include "home/files/cloud_file_menu_handler.h"

#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/state/container.h"
#include "home/files/cloud_file_actions.h"
#include "home/files/conversation_file_actions.h"
#include "home/files/file_manager_handler.h"
#include "home/files/file_manager_list_model.h"
#include "home/files/file_menu_actions.h"
#include "home/files/unify_file_handler.h"
#include "nearby/clipboard/clipboard_notifier.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/transfer/selected_sending_files_notifier.h"

#include <QFile>
#include <QQmlEngine>

namespace kvr {

static const Logger log("CloudFileMenuHandler");

namespace {

// Brings the cloud message's record into the common form the file_menu helpers take; the cloud's
// numeric type code is translated to a file type on the way.
MenuFile menuFile(const MsgFileData &file)
{
    return MenuFile{file.fileName, fileManagerTypeOfCloudCode(file.fileType), file.fileSize, file.fileLocalPath};
}

// The file as the menu acts on it: its path only when the file is here. A
// download that did not finish names no file of this device, even where an
// older one of its name lies, and nothing may open, send or delete that one.
MsgFileData actedOn(const CloudChatFile &file)
{
    MsgFileData f = file.menuFile();
    if (!file.exists)
        f.fileLocalPath.reset();
    return f;
}

} // namespace

// m_actions is still null here, so until setActions is called a download or a confirmed delete
// ends in a toast.
CloudFileMenuHandler::CloudFileMenuHandler(Container &container, QObject *parent)
    : QObject(parent), m_container(container)
{}

bool CloudFileMenuHandler::isFileExist(const MsgFileData &file) { return file_menu::isPresent(file.fileLocalPath); }

// The order of the appends is the order on screen. A present file gets forward, addSendBox,
// openFolder, delete, copyPath; an absent one of a remote message gets download, delete, copyPath;
// an absent one of a message that is not remote keeps only delete and copyPath.
QList<MenuEntry> CloudFileMenuHandler::createMenuItems(const MsgFileData &file, bool isRemoteMsg)
{
    const bool present = isFileExist(file);
    QList<MenuEntry> entries;
    if (!present && isRemoteMsg)
        entries.append({QStringLiteral("download"), QStringLiteral("下载文件")});
    if (present) {
        entries.append({QStringLiteral("forward"), QStringLiteral("转发到云盘")});
        entries.append({QStringLiteral("addSendBox"), QStringLiteral("添加到待发文件箱")});
        entries.append({QStringLiteral("openFolder"), QStringLiteral("打开文件所在位置")});
    }
    entries.append({QStringLiteral("delete"), QStringLiteral("删除消息")});
    entries.append({QStringLiteral("copyPath"), QStringLiteral("复制文件路径")});
    return entries;
}

// Going through actedOn makes `exists` decide before the disk is asked: a half-fetched file of a
// remote message is offered as a download even if something already lies at its path.
QList<MenuEntry> CloudFileMenuHandler::menuItems(const CloudChatFile &file, bool isRemoteMsg) const
{
    return createMenuItems(actedOn(file), isRemoteMsg);
}

// An id outside the six does nothing. Each id here has to match one given out by createMenuItems.
void CloudFileMenuHandler::trigger(const QString &id, const QList<CloudChatFile> &files, const CloudChatFile &file,
                                   bool isRemoteMsg)
{
    const MsgFileData f = actedOn(file);
    // The menu click has no one to hand a future to, so a failure ends in the log. Passing `this`
    // as context ties the continuation to the handler's lifetime and thread.
    auto logFailure = [this](QFuture<void> future, const QString &what) {
        future.onFailed(this, [what](const std::exception &e) { log.warning(what, QString::fromUtf8(e.what())); });
    };
    if (id == QLatin1String("download")) {
        // Into the place its transfer row names.
        logFailure(handleDownload(file.menuFile()), QStringLiteral("Downloading a file failed"));
    } else if (id == QLatin1String("forward")) {
        handleDirectResend(f);
    } else if (id == QLatin1String("addSendBox")) {
        logFailure(handleAddSendBox(f), QStringLiteral("Adding a file to the outbox failed"));
    } else if (id == QLatin1String("openFolder")) {
        handleOpenFolder(f);
    } else if (id == QLatin1String("delete")) {
        // Each file of the message loses its path unless it is here, so the removal loop in
        // handleDelete skips unfinished downloads.
        QList<MsgFileData> all;
        for (const CloudChatFile &one : files)
            all.append(actedOn(one));
        handleDelete(all, f, isRemoteMsg);
    } else if (id == QLatin1String("copyPath")) {
        handleCopyFilePath(f);
    }
}

// Without actions the returned future is already finished, so a caller can chain on it the same
// way in both cases.
QFuture<void> CloudFileMenuHandler::handleDownload(const MsgFileData &file)
{
    if (!m_actions) {
        m_container.read(overlayProvider).showToast(QStringLiteral("暂不可用"));
        return QtFuture::makeReadyFuture();
    }
    return m_actions->download(file);
}

void CloudFileMenuHandler::handleDirectResend(const MsgFileData &file)
{
    file_menu::forwardToDrive(m_container, menuFile(file));
}

// Presence is tested again here because the file may have gone since the menu was built.
QFuture<void> CloudFileMenuHandler::handleAddSendBox(const MsgFileData &file)
{
    if (!isFileExist(file)) {
        m_container.read(overlayProvider).showToast(QStringLiteral("文件不存在"));
        return QtFuture::makeReadyFuture();
    }
    return m_container.read(selectedSendingFilesProvider)
        .addFiles<MsgFileData>(&CrossFileConverters::convertCloudFile, {file});
}

// An absent file is passed on as an empty path together with a false presence flag, so the helper
// needs no optional.
void CloudFileMenuHandler::handleOpenFolder(const MsgFileData &file)
{
    file_menu::openFolder(m_container, file.fileLocalPath.value_or(QString()), isFileExist(file));
}

// The message named by `file` is deleted first and the local files of `files` after it. The
// arguments are captured by value, since the continuations run long after the caller's references
// may have ended.
QFuture<bool> CloudFileMenuHandler::handleDelete(const QList<MsgFileData> &files, const MsgFileData &file,
                                                 bool isRemoteMsg)
{
    // The box for deleting files too is tied to the clicked file's presence, yet ticking it covers
    // the whole message: with three files of which two are present, both of those are removed.
    const QVariantMap args{{QStringLiteral("text"), QStringLiteral("是否删除会话记录？")},
                           {QStringLiteral("withFileOption"), isFileExist(file)}};
    Container *c = &m_container;
    return m_container.read(navigatorProvider)
        .showDialog(QStringLiteral("DeleteMsgAlertDialog"), args)
        .then(this,
              [this, c, files, file, isRemoteMsg](const QVariant &answer) -> QFuture<bool> {
                  // An invalid answer means the dialog closed without a confirmation; nothing has
                  // been touched yet, so the result is simply false.
                  if (!answer.isValid())
                      return QtFuture::makeReadyFuture(false);
                  // Tested before the busy overlay appears, because this early return has no
                  // hideBusy.
                  if (!m_actions) {
                      c->read(overlayProvider).showToast(QStringLiteral("暂不可用"));
                      return QtFuture::makeReadyFuture(false);
                  }
                  // A missing key reads as false, so files are kept unless the answer says
                  // otherwise.
                  const bool deleteFiles = answer.toMap().value(QStringLiteral("deleteFile")).toBool();
                  c->read(overlayProvider).showBusy(QStringLiteral("删除中..."));
                  // onFailed has to stand before the next step: it turns an exception into false,
                  // so the following continuation still runs and takes the busy overlay down.
                  return m_actions->deleteMessage(file, isRemoteMsg)
                      .onFailed(this,
                                [](const std::exception &e) {
                                    log.warning(QStringLiteral("Deleting a message failed"),
                                                QString::fromUtf8(e.what()));
                                    return false;
                                })
                      .then(this, [c, files, deleteFiles](bool deleted) {
                          // The files go only with their message: a message
                          // that stays keeps the files it shows.
                          if (deleted && deleteFiles) {
                              for (const MsgFileData &f : files) {
                                  // Also guards the dereference below, as isFileExist is false for
                                  // a file without a path.
                                  if (!isFileExist(f))
                                      continue;
                                  QFile one(*f.fileLocalPath);
                                  // A file that can't be removed is only logged and the loop goes
                                  // on; the result still tells whether the message was deleted.
                                  if (!one.remove())
                                      log.info(QStringLiteral("delete file error : ") + one.errorString());
                              }
                          }
                          // Comes after the removal loop, so the overlay covers the local deletion
                          // as well.
                          c->read(overlayProvider).hideBusy();
                          return deleted;
                      });
              })
        .unwrap();
}

void CloudFileMenuHandler::handleCopyFilePath(const MsgFileData &file)
{
    // A missing path and an empty one are treated alike, and the one text chosen here goes to both
    // clipboard and toast.
    const QString text =
        file.fileLocalPath && !file.fileLocalPath->isEmpty() ? *file.fileLocalPath : QStringLiteral("无路径");
    m_container.read(clipboardNotifier).copy(text, false);
    m_container.read(overlayProvider).showToast(text);
}

// The container owns the three objects as their QObject parent, so the bare `new` results need no
// keeping. The list model reads the file manager's state in its constructor, so that provider must
// be readable by now.
void createFilesSingletons(Container &container)
{
    auto *menu = new CloudFileMenuHandler(container, &container);
    // Parented to the menu, so the raw pointer the menu keeps lives as long as the menu does.
    menu->setActions(new ConversationFileActions(container, menu));
    new UnifyFileHandler(container, &container);
    new FileManagerListModel(container, &container);
}

} // namespace kvr
