/*
 * Forwards the menu's two cloud actions to the container's providers, looked up at each call.
 */
#include "home/files/conversation_file_actions.h"

#include "cloud/im/im_msg_provider.h"
#include "cloud/transfer/im_file_msg_provider.h"
#include "core/state/container.h"

namespace kvr {

ConversationFileActions::ConversationFileActions(Container &container, QObject *parent)
    : QObject(parent), m_container(container)
{}

QFuture<void> ConversationFileActions::download(const MsgFileData &file)
{
    // The `true` is what makes the download forced.
    return m_container.read(imFileMsgProvider).addDownloadFileMsg(file, true);
}

QFuture<bool> ConversationFileActions::deleteMessage(const MsgFileData &file, bool isRemoteMsg)
{
    // Only the message id is passed, so deletion concerns the whole message, not one file.
    return m_container.read(imMsgProvider).deleteMsg(isRemoteMsg, file.msgId);
}

} // namespace kvr
