/*
 * Turns stored numbers into enumeration values by asking Qt's meta-object whether each number is
 * declared, so an undeclared one never reaches a caller as a cast.
 */
#include "home/chat/message_states.h"

#include <QMetaEnum>

namespace kvr {

namespace {

// The value of `stored` when the enumeration has it.
template <typename Value>
std::optional<Value> known(int stored)
{
    // Null means no such enumerator: 2 is none of MessageStatus, so messageStatusOf(2) gives Sent.
    if (QMetaEnum::fromType<Value>().valueToKey(stored) == nullptr)
        return std::nullopt;
    return Value(stored);
}

} // namespace

MessageStatus::Value messageStatusOf(int stored)
{
    return known<MessageStatus::Value>(stored).value_or(MessageStatus::Sent);
}

std::optional<FileTransferState::Value> fileTransferStateOf(int stored)
{
    return known<FileTransferState::Value>(stored);
}

CloudFileType::Value cloudFileTypeOf(int stored)
{
    return known<CloudFileType::Value>(stored).value_or(CloudFileType::Other);
}

} // namespace kvr
