#include "home/receive/receive_view_state.h"

#include "core/util/web_link.h"
#include "home/progress/file_size_text.h"
#include "nearby/model/device.h"

namespace kvr {

namespace {

QString fileListText(const QList<ReceiveFileView> &files)
{
    if (files.size() == 1)
        return files.first().fileName;
    QString text;
    for (qsizetype i = 0; i < files.size() && i < kReceiveListedFiles; ++i)
        text += QStringLiteral("%1: %2;\n").arg(i + 1).arg(files.at(i).fileName);
    return text;
}

} // namespace

ReceiveViewState buildReceiveView(const std::optional<ReceiveSessionState> &session,
                                  const QList<SelectedReceivingFile> &selection)
{
    ReceiveViewState view;
    view.selectionEmpty = selection.isEmpty();
    if (!session)
        return view;
    view.hasSession = true;
    view.sessionId = session->sessionId;
    view.status = session->status;
    view.senderAlias = session->sender.alias;
    view.senderIp = session->sender.ip;
    view.senderShortId = visualId(session->sender.ip);
    view.senderModel = session->sender.deviceModel;
    view.senderType = session->sender.deviceType;
    view.destinationDirectory = session->destinationDirectory;

    QMap<QString, QString> chosen;
    for (const SelectedReceivingFile &entry : selection)
        chosen.insert(entry.id, entry.name);
    for (const ReceivingFile &receiving : session->files) {
        const FileDto &file = receiving.file;
        ReceiveFileView row;
        row.id = file.id;
        row.fileName = file.fileName;
        row.fileType = file.fileType;
        row.size = file.size;
        row.sizeText = readableFileSize(file.size);
        row.selected = chosen.contains(file.id);
        row.shownName = row.selected ? chosen.value(file.id) : file.fileName;
        row.nameState = !row.selected                   ? ReceiveNameState::skipped
                        : row.shownName == file.fileName ? ReceiveNameState::unchanged
                                                         : ReceiveNameState::renamed;
        view.files.append(row);
    }
    view.fileListText = fileListText(view.files);
    view.fileListTruncated = view.files.size() >= kReceiveListedFiles;
    view.message = session->message();
    view.messageIsLink = view.message && WebLink::isWebLink(*view.message);
    return view;
}

} // namespace kvr
