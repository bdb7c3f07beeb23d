#pragma once

#include "core/state/typed_state.h"
#include "model/record/record.h"
#include "model/nearby/device_type.h"
#include "model/nearby/file_type.h"
#include "nearby/server/receive_session_state.h"
#include "nearby/server/selected_receiving_files_notifier.h"
#include "nearby/transfer/transfer_status.h"

#include <optional>

namespace kvr {

// How an offered file stands in the receive selection.
enum class ReceiveNameState { unchanged, renamed, skipped };
KVR_ENUM(ReceiveNameState, unchanged, renamed, skipped)

// One offered file as the receive options page lists it.
struct ReceiveFileView {
    QString id;
    QString fileName;  // as offered
    QString shownName; // the desired name while selected, else the offered one
    FileType fileType = FileType::other;
    qint64 size = 0;
    QString sizeText;
    bool selected = false;
    ReceiveNameState nameState = ReceiveNameState::skipped;

    bool operator==(const ReceiveFileView &) const = default;
};
KVR_RECORD(ReceiveFileView, (id, fileName, shownName, fileType, size, sizeText, selected, nameState))

// The waiting offer and its selection as the receive screens show them
// (QML: `receiveView`).
struct ReceiveViewState {
    Q_GADGET
    Q_PROPERTY(bool hasSession MEMBER hasSession CONSTANT)
    Q_PROPERTY(QString sessionId MEMBER sessionId CONSTANT)
    Q_PROPERTY(QString status READ statusName CONSTANT)
    Q_PROPERTY(bool waiting MEMBER waiting CONSTANT)
    Q_PROPERTY(bool canceledBySender MEMBER canceledBySender CONSTANT)
    Q_PROPERTY(QString senderAlias MEMBER senderAlias CONSTANT)
    Q_PROPERTY(QString senderIp MEMBER senderIp CONSTANT)
    Q_PROPERTY(QString senderShortId MEMBER senderShortId CONSTANT)
    Q_PROPERTY(QString senderNotice MEMBER senderNotice CONSTANT)
    Q_PROPERTY(QVariant senderModel READ senderModelValue CONSTANT)
    Q_PROPERTY(QString senderType READ senderTypeName CONSTANT)
    Q_PROPERTY(QString destinationDirectory MEMBER destinationDirectory CONSTANT)
    Q_PROPERTY(int fileCount MEMBER fileCount CONSTANT)
    Q_PROPERTY(QString fileListText MEMBER fileListText CONSTANT)
    Q_PROPERTY(bool fileListTruncated MEMBER fileListTruncated CONSTANT)
    Q_PROPERTY(QVariant message READ messageValue CONSTANT)
    Q_PROPERTY(bool messageIsLink MEMBER messageIsLink CONSTANT)
    Q_PROPERTY(bool selectionEmpty MEMBER selectionEmpty CONSTANT)
public:
    bool hasSession = false;
    QString sessionId;
    SessionStatus status = SessionStatus::waiting;
    // What the page draws of the status: the offer waits for this side's
    // answer; the sender cancelled it.
    bool waiting = true;
    bool canceledBySender = false;
    QString senderAlias;
    QString senderIp;
    QString senderShortId; // the last dotted part of the address
    // An offer under the id of one of the account's devices that did not
    // prove the account's certificate, or under a known device's id from an
    // address where that device is not proven (unprovenOriginNotice), says
    // so; else empty.
    QString senderNotice;
    std::optional<QString> senderModel;
    DeviceType senderType = DeviceType::unknown;
    QString destinationDirectory;
    int fileCount = 0; // chosen of those offered, as the list shows them
    // The files chosen to be received, under the names chosen for them, in
    // the order of the offer: "a.txt" for one, else "1: a.txt;\n2: b.txt;\n..."
    // up to 200 lines.
    QString fileListText;
    // As many chosen as the listed lines would fit, or more: the page adds its notice.
    bool fileListTruncated = false;
    // The text of a single-text offer and whether it may be opened as a link.
    std::optional<QString> message;
    bool messageIsLink = false;
    bool selectionEmpty = true;

    bool operator==(const ReceiveViewState &) const = default;

    QString statusName() const { return enumName(status); }
    QVariant senderModelValue() const { return qmlOptional(senderModel); }
    QString senderTypeName() const { return enumName(senderType); }
    QVariant messageValue() const { return qmlOptional(message); }
};
KVR_RECORD(ReceiveViewState,
           (hasSession, sessionId, status, waiting, canceledBySender, senderAlias, senderIp, senderShortId,
            senderNotice, senderModel, senderType, destinationDirectory, fileCount, fileListText, fileListTruncated,
            message, messageIsLink, selectionEmpty))

inline constexpr int kReceiveListedFiles = 200;

// The view without its file rows: it is published to QML whole, so it stays
// small however many files are offered.
ReceiveViewState buildReceiveView(const std::optional<ReceiveSessionState> &session,
                                  const QList<SelectedReceivingFile> &selection);
// The file list text of the chosen files ("a.txt", or numbered lines up to
// 200); `truncated`: whether 200 or more are chosen.
QString receiveFileListText(const ReceiveSessionState &session, const QList<SelectedReceivingFile> &selection,
                            bool *truncated);
// One row per offered file, in the order of the offer.
QList<ReceiveFileView> buildReceiveFileRows(const ReceiveSessionState &session,
                                            const QList<SelectedReceivingFile> &selection);

} // namespace kvr
