#pragma once

#include "home/chat/cloud_chat_file.h"
#include "home/common/menu_entry.h"
#include "model/cloud/msg_file_data.h"

#include <QFuture>
#include <QObject>

namespace kvr {

class CloudFileActions;
class Container;

// The menu of one file of a cloud file-helper message (QML singleton
// `CloudFileMenu`, import Qinghedu). A file that is on this device can
// be forwarded, added to the outbox and shown in its folder; one that is not
// can be downloaded from a cloud message. Files arrive as the conversation
// draws them.
class CloudFileMenuHandler : public QObject {
    Q_OBJECT
public:
    explicit CloudFileMenuHandler(Container &container, QObject *parent = nullptr);

    // The conversation's download and message deletion (set at registration;
    // tests put their own); without them those two entries answer "暂不可用".
    void setActions(CloudFileActions *actions) { m_actions = actions; }

    // Whether the file is on this device: false without a local path.
    static bool isFileExist(const MsgFileData &file);
    // Ids: "download", "forward", "addSendBox", "openFolder", "delete", "copyPath".
    static QList<MenuEntry> createMenuItems(const MsgFileData &file, bool isRemoteMsg);

    // The entries for the file.
    Q_INVOKABLE QList<kvr::MenuEntry> menuItems(const kvr::CloudChatFile &file, bool isRemoteMsg) const;
    // Runs the entry of that id; `files` is the message's file list.
    Q_INVOKABLE void trigger(const QString &id, const QList<kvr::CloudChatFile> &files, const kvr::CloudChatFile &file,
                             bool isRemoteMsg);

    QFuture<void> handleDownload(const MsgFileData &file);
    void handleDirectResend(const MsgFileData &file);
    QFuture<void> handleAddSendBox(const MsgFileData &file);
    void handleOpenFolder(const MsgFileData &file);
    // Asks "是否删除会话记录？", deletes the message and, when it was deleted
    // and the box ticked, the message's files that are present. Completes with
    // whether the message was deleted.
    QFuture<bool> handleDelete(const QList<MsgFileData> &files, const MsgFileData &file, bool isRemoteMsg);
    void handleCopyFilePath(const MsgFileData &file);

private:
    Container &m_container;
    CloudFileActions *m_actions = nullptr;
};

// Makes the file menus and the file manager, as children of the container (QML
// singletons `CloudFileMenu`, `UnifyFileMenu` and `FileManager`; app/startup/qml_types.h declares them for QML.)
void createFilesSingletons(Container &container);

} // namespace kvr
