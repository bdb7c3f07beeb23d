#pragma once

#include "model/record/record.h"
#include "core/state/container.h"

#include <QMap>

namespace kvr {

// How a conversation's messages travel.
enum class TransferMode { autoMode, local, remote };
KVR_ENUM(TransferMode, autoMode, local, remote)

// "自动", "局域网" or "广域网".
QString transferModeLabel(TransferMode mode);

struct ChatState {
    TransferMode tMode = TransferMode::autoMode;
    bool operator==(const ChatState &) const = default;
};
KVR_RECORD(ChatState, (tMode))

// The size filter values of the file manager.
enum class FileSizeType { all, small, medium, large };
KVR_ENUM(FileSizeType, all, small, medium, large)

// The chosen transfer mode of each conversation key, for this run only; the
// all-devices conversation ("all") starts in remote, every other in auto.
class ChatStateProvider : public Notifier<QMap<QString, ChatState>> {
    Q_OBJECT
public:
    ChatState getTargetChatState(const QString &key) const;
    // Nothing happens without a key.
    void setTargetChatState(const std::optional<QString> &key, const ChatState &chatState);

protected:
    QMap<QString, ChatState> build() override;
};

inline const NotifierProvider<ChatStateProvider> chatStateProvider{"chatStateProvider"};

} // namespace kvr
