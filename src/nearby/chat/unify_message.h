#pragma once

#include "model/record/record.h"
#include "model/nearby/direct_message_entry.h"
#include "model/nearby/receive_history_entry.h"
#include "model/nearby/send_history_entry.h"
#include "model/nearby/file_type.h"

#include <QJsonObject>

#include <optional>

namespace kvr {

// The author of a timeline item as the conversation shows it: this device's
// own user (its did and alias) for everything it sent, another id for what
// it received.
struct ChatUser {
    QString id;
    QString firstName;

    bool operator==(const ChatUser &) const = default;
};
KVR_RECORD(ChatUser, (id, firstName))

// One item of a local-network conversation: its author and exactly one of a
// sent file, a received file or a text message.
struct UnifyMessage {
    ChatUser user;
    std::optional<SendHistoryEntry> sendEntry;
    std::optional<ReceiveHistoryEntry> receiveEntry;
    std::optional<DirectMessageEntry> directMessage;
    // The text message holds only the start of its text, as loaded from the
    // table; UnifyMessageProvider::whole() reads the rest.
    bool partialText = false;
    // Why this device's text failed to go (its status -1), as a person reads
    // it; empty when it did not fail or nobody knows.
    QString failReason;
    // A received text or file whose sender could not be proven to be the
    // device it names (a record that moved without proof, one that no longer
    // presents the certificate it was known by, a connection from elsewhere,
    // one of the account's devices without the certificate the account names
    // for it): the address it came from. Empty for everything else.
    QString unprovenFrom;
    // A text or file this device sent to a record that nothing proved to be
    // the device it names (unprovenDestination): the address it went to.
    // Empty for everything else.
    QString unprovenTo;

    bool operator==(const UnifyMessage &) const = default;

    // Exchanged with a side that nothing proved, either way: kept in the
    // local-network history alone, never in the account's.
    bool unproven() const { return !unprovenFrom.isEmpty() || !unprovenTo.isEmpty(); }

    // The wrapped record's id (the text's, else the received file's, else the sent file's).
    QString getId() const;
    QDateTime getTimestamp() const;
    // The record's JSON with "_messageType" added: "directMessage",
    // "corvaneReceiveHistory" or "sendHistory".
    QJsonObject getData() const;
    // A one-line preview for the device list.
    QString msgDescription() const;
    QString getFileName() const;
    qint64 getFileSize() const;
    // FileType::direct for a text message.
    FileType getFileType() const;
    // ".png" style, "" without one; nothing for a text message.
    std::optional<QString> getFileExtension() const;
    bool isTargetFileType(FileType type) const;
    // An image the conversation draws as a picture: .jpg, .jpeg or .png.
    bool isImage() const;
    bool isVideo() const;
    bool isMedia() const { return isImage() || isVideo(); }
    // The local file of a file item; nothing for a text message or a file without a path.
    std::optional<QString> getFilePath() const;
    bool isFileExist() const;
    // The text of a text message (of a whole one: see partialText), else the
    // file's path, else "".
    QString getCopyContent() const;
    bool isDirectMessage() const { return directMessage.has_value(); }
};

// Deletes the local file of a timeline item; logs what happened and never fails.
void deleteUnifyMessageFile(const UnifyMessage &message);

} // namespace kvr
