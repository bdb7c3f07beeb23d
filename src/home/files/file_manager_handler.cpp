/*
 * Offers and carries out the menu actions of one file manager row. run maps an entry's id to its
 * handler; the handlers look their services up in the container at each call and keep no state
 * between calls. Copying, forwarding and opening the folder finish with the call, while adding to
 * the outbox and deleting continue in futures whose failures end in the log.
 */
#include "home/files/file_manager_handler.h"

#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/state/container.h"
#include "drive/filemanager/file_manager_provider_notifier.h"
#include "home/files/file_menu_actions.h"
#include "nearby/clipboard/clipboard_notifier.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/transfer/selected_sending_files_notifier.h"

namespace kvr {

static const Logger log("FileManagerHandler");

namespace {

// For futures nobody waits on. The context object binds the continuation to its lifetime and
// thread.
void logFailure(QFuture<void> future, QObject *context, const QString &what)
{
    future.onFailed(context, [what](const std::exception &e) { log.warning(what, QString::fromUtf8(e.what())); });
}

MenuFile menuFile(const FileManagerEntry &entry)
{
    return MenuFile{entry.fileName(), entry.fileType(), entry.fileSize(), entry.filePath()};
}

} // namespace

FileManagerHandler::FileManagerHandler(Container &container, QObject *parent) : QObject(parent), m_container(container)
{}

// The entry is unused: the same five entries are given for any row, so a handler that needs the
// file on disk tests for it when it runs.
QList<MenuEntry> FileManagerHandler::createMenuItems(const FileManagerEntry &)
{
    return {
        {QStringLiteral("copy"), QStringLiteral("复制文件名称")},
        {QStringLiteral("forward"), QStringLiteral("转发到云盘")},
        {QStringLiteral("addSendBox"), QStringLiteral("添加到待发文件箱")},
        {QStringLiteral("openFolder"), QStringLiteral("打开文件所在位置")},
        {QStringLiteral("delete"), QStringLiteral("删除")},
    };
}

// Only the outbox future is wrapped in logFailure; handleDelete catches and logs its own failures,
// so its result can be dropped here.
void FileManagerHandler::run(const QString &id, const FileManagerEntry &entry)
{
    if (id == QLatin1String("copy"))
        handleCopy(entry);
    else if (id == QLatin1String("forward"))
        handleDirectResend(entry);
    else if (id == QLatin1String("addSendBox"))
        logFailure(handleAddSendBox(entry), this, QStringLiteral("Adding a file to the outbox failed"));
    else if (id == QLatin1String("openFolder"))
        handleOpenFolder(entry);
    else if (id == QLatin1String("delete"))
        handleDelete(entry);
    else
        log.warning(QStringLiteral("No menu entry ") + id);
}

void FileManagerHandler::handleCopy(const FileManagerEntry &entry)
{
    m_container.read(clipboardNotifier).copy(entry.fileName(), true);
    m_container.read(overlayProvider).showToast(QStringLiteral("已复制！"));
}

void FileManagerHandler::handleDirectResend(const FileManagerEntry &entry)
{
    file_menu::forwardToDrive(m_container, menuFile(entry));
}

// A listed entry may point to a file that has since gone, so the disk is asked before the outbox
// is.
QFuture<void> FileManagerHandler::handleAddSendBox(const FileManagerEntry &entry)
{
    if (!file_menu::isPresent(entry.filePath())) {
        m_container.read(overlayProvider).showToast(QStringLiteral("文件不存在"));
        return QtFuture::makeReadyFuture();
    }
    return m_container.read(selectedSendingFilesProvider)
        .addFiles<QString>(&CrossFileConverters::convertFilePath, {entry.filePath()});
}

void FileManagerHandler::handleOpenFolder(const FileManagerEntry &entry)
{
    file_menu::openFolder(m_container, entry.filePath(), file_menu::isPresent(entry.filePath()));
}

// `entry` is captured by value because the row it came from may change while the dialog is open.
QFuture<bool> FileManagerHandler::handleDelete(const FileManagerEntry &entry)
{
    const QVariantMap args{{QStringLiteral("text"), QStringLiteral("是否删除该文件？")},
                           {QStringLiteral("withFileOption"), true}};
    Container *c = &m_container;
    auto done =
        m_container.read(navigatorProvider)
            .showDialog(QStringLiteral("DeleteMsgAlertDialog"), args)
            .then(this,
                  [c, entry, this](const QVariant &answer) -> QFuture<bool> {
                      // Closed without confirming: the entry stays and the result is false.
                      if (!answer.isValid())
                          return QtFuture::makeReadyFuture(false);
                      // The box decides whether removeEntry is told to delete the file as well as
                      // the list entry.
                      const bool deleteFile = answer.toMap().value(QStringLiteral("deleteFile")).toBool();
                      auto &files = c->read(fileManagerProvider);
                      // Toast and refresh run only if the removal succeeded; an exception skips
                      // this step and reaches the handler at the end. `files` is captured by
                      // reference, so the notifier has to outlive the removal.
                      return files.removeEntry(entry, deleteFile).then(this, [c, &files, this] {
                          c->read(overlayProvider).showToast(QStringLiteral("已删除！"));
                          // Started but not awaited: the deletion already counts as done, and a
                          // failed refresh is logged without changing the result.
                          logFailure(files.refreshData(), this, QStringLiteral("Refreshing the file list failed"));
                          return true;
                      });
                  })
            .unwrap();
    // Placed after unwrap, so it catches a failure of the dialog as well as one of the removal and
    // turns either into false.
    return done.onFailed(this, [](const std::exception &e) {
        log.warning(QStringLiteral("Deleting a file failed"), QString::fromUtf8(e.what()));
        return false;
    });
}

} // namespace kvr
