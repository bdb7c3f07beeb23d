/*
 * Keeps the transfer mode per conversation key in a map that is read with a fallback and replaced
 * whole on each change, and gives the modes their display labels.
 */
#include "nearby/chat/chat_state_provider.h"

namespace kvr {

QString transferModeLabel(TransferMode mode)
{
    switch (mode) {
    case TransferMode::local: return QStringLiteral("局域网");
    case TransferMode::remote: return QStringLiteral("广域网");
    case TransferMode::autoMode: break;
    }
    return QStringLiteral("自动");
}

QMap<QString, ChatState> ChatStateProvider::build()
{
    return {{QStringLiteral("all"), ChatState{TransferMode::remote}}};
}

ChatState ChatStateProvider::getTargetChatState(const QString &key) const
{
    return state().value(key, ChatState{TransferMode::autoMode});
}

void ChatStateProvider::setTargetChatState(const std::optional<QString> &key, const ChatState &chatState)
{
    if (!key)
        return;
    // Works on a copy so that the change goes through setState; insert replaces the key's earlier
    // mode.
    QMap<QString, ChatState> next = state();
    next.insert(*key, chatState);
    setState(next);
}

} // namespace kvr
