#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The states that the conversations' rows carry to the screens, each an
// enumeration QML reads by name (import Qinghedu: `MessageKind.Image`).
// The values are the numbers the tables and the peers keep: a row converts
// its stored number with the matching `...Of` function, never by a cast.
namespace kvr {

// What a message of a conversation is, in both conversations: a text, or a
// file that the screen draws as an image, a video or any other file (a
// cloud file message is a File).
namespace MessageKind {
Q_NAMESPACE
QML_ELEMENT
enum Value { Text, Image, Video, File };
Q_ENUM_NS(Value)
} // namespace MessageKind

// How the sending of a message stands: a text's stored status (0, 1, -1),
// a sent file's outcome (1, -1, -2), a cloud message's status (0, 1, -1).
// Received items are Sent.
namespace MessageStatus {
Q_NAMESPACE
QML_ELEMENT
enum Value { Cancelled = -2, Failed = -1, Sending = 0, Sent = 1 };
Q_ENUM_NS(Value)
} // namespace MessageStatus

// The stored transfer state of one file of a cloud file message.
namespace FileTransferState {
Q_NAMESPACE
QML_ELEMENT
enum Value { Waiting = 0, Running = 1, Done = 2, Failed = 3, WaitingForUser = 4 };
Q_ENUM_NS(Value)
} // namespace FileTransferState

// The stored type of a file of a cloud file message.
namespace CloudFileType {
Q_NAMESPACE
QML_ELEMENT
enum Value { Image = 10, Video = 11, Pdf = 12, Text = 13, Apk = 14, Other = 400 };
Q_ENUM_NS(Value)
} // namespace CloudFileType

// The enumeration value of a stored number. A status it does not know
// draws as Sent (nothing to show), a file type as Other, and a transfer
// state as none (the row shows its stored text).
MessageStatus::Value messageStatusOf(int stored);
std::optional<FileTransferState::Value> fileTransferStateOf(int stored);
CloudFileType::Value cloudFileTypeOf(int stored);

} // namespace kvr
