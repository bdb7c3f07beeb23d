/*
 * Serves the context menu of a conversation item, from listing its entries to running the chosen
 * one. QML holds only ids, so both listing and triggering search the timelines afresh, and
 * trigger() then passes the message found to one handler. Forwarding and opening folders are left
 * to file_menu; copying, adding to the outbox and deleting go to the container's notifiers. Those
 * three finish later through futures, whose failures end in the log.
 */
#include "home/files/unify_file_handler.h"

#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/state/container.h"
#include "drive/filemanager/file_manager_provider_notifier.h"
#include "home/files/file_menu_actions.h"
#include "nearby/chat/unify_message_provider.h"
#include "nearby/clipboard/clipboard_notifier.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/transfer/selected_sending_files_notifier.h"

namespace kvr {

static const Logger log("UnifyFileHandler");

namespace {

// The context decides where the handler runs and drops it if that object is destroyed first. The
// text is captured by value because the failure may come long after the caller has returned.
void logFailure(QFuture<void> future, QObject *context, const QString &what)
{
    future.onFailed(context, [what](const std::exception &e) { log.warning(what, QString::fromUtf8(e.what())); });
}

} // namespace

UnifyFileHandler::UnifyFileHandler(Container &container, QObject *parent) : QObject(parent), m_container(container) {}

QList<MenuEntry> UnifyFileHandler::createMenuItems(const UnifyMessage &message)
{
    const bool isFile = !message.isDirectMessage();
    QList<MenuEntry> entries;
    entries.append({QStringLiteral("copy"), isFile ? QStringLiteral("复制文件路径") : QStringLiteral("复制文件名称")});
    entries.append({QStringLiteral("forward"), QStringLiteral("转发到云盘")});
    entries.append({QStringLiteral("addSendBox"), QStringLiteral("添加到待发文件箱")});
    if (isFile)
        entries.append({QStringLiteral("openFolder"), QStringLiteral("打开文件所在位置")});
    entries.append({QStringLiteral("delete"), QStringLiteral("删除")});
    return entries;
}

// Walks the timelines in turn and gives back a copy of the first match, so the result doesn't
// depend on the timeline staying unchanged.
std::optional<UnifyMessage> UnifyFileHandler::findMessage(const QString &id) const
{
    auto &timelines = m_container.read(unifyMessageProvider);
    for (const QString &key : timelines.keys())
        for (const UnifyMessage &m : timelines.timeline(key))
            if (m.getId() == id)
                return m;
    return std::nullopt;
}

QList<MenuEntry> UnifyFileHandler::menuItems(const QString &messageId) const
{
    const auto message = findMessage(messageId);
    return message ? createMenuItems(*message) : QList<MenuEntry>();
}

void UnifyFileHandler::trigger(const QString &id, const QString &messageId)
{
    // Looked up again because the message may have gone since the menu was built; then nothing
    // runs but the warning.
    const auto message = findMessage(messageId);
    if (!message) {
        log.warning(QStringLiteral("No message ") + messageId);
        return;
    }
    if (id == QLatin1String("copy"))
        handleCopy(*message);
    else if (id == QLatin1String("forward"))
        handleDirectResend(*message);
    else if (id == QLatin1String("addSendBox"))
        logFailure(handleAddSendBox(*message), this, QStringLiteral("Adding a message's file to the outbox failed"));
    else if (id == QLatin1String("openFolder"))
        handleOpenFolder(*message);
    else if (id == QLatin1String("delete"))
        handleDelete(*message).onFailed(this, [](const std::exception &e) {
            log.warning(QStringLiteral("Deleting a message failed"), QString::fromUtf8(e.what()));
            // The future carries a bool, so its failure handler must supply one too.
            return false;
        });
    else
        log.warning(QStringLiteral("No menu entry ") + id);
}

void UnifyFileHandler::handleCopy(const UnifyMessage &message)
{
    // The whole text: one of an earlier run is shown by its start.
    m_container.read(unifyMessageProvider)
        .whole(message)
        .then(this,
              [this](const UnifyMessage &whole) {
                  // Reached only once the whole text has arrived; if fetching it fails, neither
                  // the copy nor the toast happens.
                  m_container.read(clipboardNotifier).copy(whole.getCopyContent(), true);
                  m_container.read(overlayProvider).showToast(QStringLiteral("已复制！"));
              })
        .onFailed(this, [](const std::exception &e) {
            log.warning(QStringLiteral("Copying a message failed"), QString::fromUtf8(e.what()));
        });
}

void UnifyFileHandler::handleDirectResend(const UnifyMessage &message)
{
    // The returned record can be dropped, as the dialog got its own copy in its arguments.
    file_menu::forwardToDrive(m_container, menuFileOf(message));
}

QFuture<void> UnifyFileHandler::handleAddSendBox(const UnifyMessage &message)
{
    if (!message.isFileExist()) {
        m_container.read(overlayProvider).showToast(QStringLiteral("文件不存在"));
        // An already finished future lets trigger() treat this case like a real addition.
        return QtFuture::makeReadyFuture();
    }
    return m_container.read(selectedSendingFilesProvider)
        .addFiles<UnifyMessage>(&CrossFileConverters::convertReceiveHistoryEntryFile, {message});
}

void UnifyFileHandler::handleOpenFolder(const UnifyMessage &message)
{
    file_menu::openFolder(m_container, message.getFilePath().value_or(QString()), message.isFileExist());
}

// The dialog answers later, so removal is chained to it. That step itself returns a future, and
// unwrap() flattens the two, so the caller gets the removal's own result or exception.
QFuture<bool> UnifyFileHandler::handleDelete(const UnifyMessage &message)
{
    // An unset path and an empty one both turn the file option off.
    const QVariantMap args{{QStringLiteral("text"), QStringLiteral("是否删除会话记录？")},
                           {QStringLiteral("withFileOption"), !message.getFilePath().value_or(QString()).isEmpty()}};
    // The later steps capture this pointer and the id by value, since the message is only a
    // reference and may be gone when the dialog closes. The last step also uses the container as
    // its context, so it doesn't depend on this handler still existing.
    Container *c = &m_container;
    return m_container.read(navigatorProvider)
        .showDialog(QStringLiteral("DeleteMsgAlertDialog"), args)
        .then(this,
              [c, id = message.getId()](const QVariant &answer) -> QFuture<bool> {
                  // No valid answer means nothing is removed, toasted or refreshed, and the result
                  // is false.
                  if (!answer.isValid())
                      return QtFuture::makeReadyFuture(false);
                  // An answer without this key reads as false, which keeps the file.
                  const bool deleteFile = answer.toMap().value(QStringLiteral("deleteFile")).toBool();
                  return c->read(unifyMessageProvider).removeMessage(id, deleteFile).then(c, [c] {
                      c->read(overlayProvider).showToast(QStringLiteral("已删除！"));
                      // Not waited for: the result is true even if the refresh fails later, which
                      // is only logged.
                      logFailure(c->read(fileManagerProvider).refreshData(), c,
                                 QStringLiteral("Refreshing the file list failed"));
                      return true;
                  });
              })
        .unwrap();
}

} // namespace kvr
