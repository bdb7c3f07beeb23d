/*
 * Turns a receive session and the current file selection into plain values for the screens.
 * buildReceiveView makes the summary and calls receiveFileListText for its list of names, while
 * buildReceiveFileRows separately makes one row per offered file. Both the list and the rows look
 * up the selection by file id, so the offer decides the order and the selection only supplies
 * membership and names.
 */
#include "home/receive/receive_view_state.h"

#include "core/util/web_link.h"
#include "home/progress/file_size_text.h"
#include "model/nearby/device.h"

namespace kvr {

QString receiveFileListText(const ReceiveSessionState &session, const QList<SelectedReceivingFile> &selection,
                            bool *truncated)
{
    // The chosen files under their chosen names, in the order of the offer.
    QHash<QString, QString> chosen;
    chosen.reserve(selection.size());
    for (const SelectedReceivingFile &entry : selection)
        chosen.insert(entry.id, entry.name);
    QStringList names;
    // The walk ends once 201 names are held, one more than is printed, so a very large offer need
    // not be read to its end.
    for (auto it = session.files.cbegin(); it != session.files.cend() && names.size() <= kReceiveListedFiles; ++it) {
        if (const auto name = chosen.constFind(it.key()); name != chosen.constEnd())
            names << *name;
    }
    *truncated = names.size() >= kReceiveListedFiles;
    // A single name is returned bare, without number, semicolon or line break.
    if (names.size() == 1)
        return names.first();
    QString text;
    // The number is filled in first, so a "%1" inside a file name is not taken for a placeholder.
    // No chosen files give an empty text.
    for (qsizetype line = 0; line < names.size() && line < kReceiveListedFiles; ++line)
        text += QStringLiteral("%1: %2;\n").arg(line + 1).arg(names.at(line));
    return text;
}

ReceiveViewState buildReceiveView(const std::optional<ReceiveSessionState> &session,
                                  const QList<SelectedReceivingFile> &selection)
{
    ReceiveViewState view;
    // Set before the early return, so it is right even without a session; the other members then
    // keep their defaults.
    view.selectionEmpty = selection.isEmpty();
    if (!session)
        return view;
    view.hasSession = true;
    view.sessionId = session->sessionId;
    view.status = session->status;
    view.waiting = session->status == SessionStatus::waiting;
    view.canceledBySender = session->status == SessionStatus::canceledBySender;
    view.senderAlias = session->sender.alias;
    view.senderIp = session->sender.ip;
    view.senderShortId = visualId(session->sender.ip);
    view.senderModel = session->sender.deviceModel;
    view.senderType = session->sender.deviceType;
    view.destinationDirectory = session->destinationDirectory;
    // The sentence counts what the list shows: the files chosen.
    for (const SelectedReceivingFile &entry : selection)
        view.fileCount += session->files.contains(entry.id) ? 1 : 0;
    // Runs after the count because the two differ for long lists: with 250 files chosen, fileCount
    // is 250, the text has 200 lines and fileListTruncated is true.
    view.fileListText = receiveFileListText(*session, selection, &view.fileListTruncated);
    view.message = session->message();
    view.messageIsLink = view.message && WebLink::isWebLink(*view.message);
    return view;
}

QList<ReceiveFileView> buildReceiveFileRows(const ReceiveSessionState &session,
                                            const QList<SelectedReceivingFile> &selection)
{
    QHash<QString, QString> chosen;
    chosen.reserve(selection.size());
    for (const SelectedReceivingFile &entry : selection)
        chosen.insert(entry.id, entry.name);
    QList<ReceiveFileView> rows;
    rows.reserve(session.files.size());
    for (const ReceivingFile &receiving : session.files) {
        const FileDto &file = receiving.file;
        ReceiveFileView row;
        row.id = file.id;
        row.fileName = file.fileName;
        row.fileType = file.fileType;
        row.size = file.size;
        row.sizeText = readableFileSize(file.size);
        // Absence from the map is what marks a file as skipped. For an offered "a.txt", an entry
        // named "a.txt" gives unchanged, one named "b.txt" gives renamed, and no entry gives
        // skipped with "a.txt" still shown.
        const auto name = chosen.constFind(file.id);
        row.selected = name != chosen.constEnd();
        row.shownName = row.selected ? *name : file.fileName;
        row.nameState = !row.selected        ? ReceiveNameState::skipped
            : row.shownName == file.fileName ? ReceiveNameState::unchanged
                                             : ReceiveNameState::renamed;
        rows.append(row);
    }
    return rows;
}

} // namespace kvr
