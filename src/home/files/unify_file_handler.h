#pragma once

#include "home/common/menu_entry.h"
#include "nearby/chat/unify_message.h"

#include <QFuture>
#include <QObject>

#include <optional>

namespace kvr {

class Container;

// The menu of one item of a local-network conversation, a text or a file
// (QML singleton `UnifyFileMenu`, import Qinghedu). QML names the item
// by its message id; the handler finds it in the conversations' timelines.
class UnifyFileHandler : public QObject {
    Q_OBJECT
public:
    explicit UnifyFileHandler(Container &container, QObject *parent = nullptr);

    // Ids, in menu order: "copy", "forward", "addSendBox", "openFolder" (files
    // only), "delete". The copy entry reads "复制文件路径" for a file and
    // "复制文件名称" for a text.
    static QList<MenuEntry> createMenuItems(const UnifyMessage &message);

    // The entries for the message of that id; none when there is no such message.
    Q_INVOKABLE QList<kvr::MenuEntry> menuItems(const QString &messageId) const;
    // Runs the entry of that id on the message; failures are logged, never thrown.
    Q_INVOKABLE void trigger(const QString &id, const QString &messageId);

    // The message's text, or its file's path, on the clipboard; "已复制！".
    void handleCopy(const UnifyMessage &message);
    void handleDirectResend(const UnifyMessage &message);
    // The file into the outbox, or "文件不存在".
    QFuture<void> handleAddSendBox(const UnifyMessage &message);
    void handleOpenFolder(const UnifyMessage &message);
    // Asks "是否删除会话记录？" (with the box to delete the file too when the
    // message has a path), removes the message, toasts "已删除！" and starts a
    // refresh of the file manager. Completes with whether it removed it.
    QFuture<bool> handleDelete(const UnifyMessage &message);

    std::optional<UnifyMessage> findMessage(const QString &id) const;

private:
    Container &m_container;
};

} // namespace kvr
