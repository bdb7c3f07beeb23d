#pragma once

#include "model/record/json_text.h"
#include "model/record/ordered_map.h"
#include "model/record/record.h"
#include "nearby/model/info_dto.h"
#include "nearby/model/info_register_dto.h"
#include "nearby/transfer/file_dto.h"

#include <QMap>

namespace kvr {

// The body of "prepare-upload": the sender and its files, keyed by file id,
// in the order they are offered.
struct PrepareUploadRequestDto {
    InfoRegisterDto info;
    OrderedMap<FileDto> files;

    bool operator==(const PrepareUploadRequestDto &) const = default;
};
KVR_RECORD(PrepareUploadRequestDto, (info, files))

// Reads the body of "prepare-upload" as fromJsonText<PrepareUploadRequestDto>
// does (the same checks, the files in the text's order) without a
// QJsonDocument or a QJsonValue for each file. Malformed or of the wrong
// shape: JsonError.
PrepareUploadRequestDto readPrepareUploadRequest(QByteArrayView body);

// The text toJsonText writes for a PrepareUploadRequestDto of `info` and
// these files, keyed by their ids in the list's order, written straight from
// the list: an offer of many files builds no second record of each.
// `fileOf(item)` gives an item's FileDto.
template <class List, class FileOf>
QByteArray prepareUploadRequestText(const InfoRegisterDto &info, const List &files, FileOf fileOf)
{
    PrepareUploadRequestDto head;
    head.info = info;
    QByteArray text = toJsonText(head); // ends with the empty map of files and the closing brace
    Q_ASSERT(text.endsWith("\"files\":{}}"));
    text.chop(2);
    text.reserve(text.size() + qsizetype(files.size()) * 192);
    bool first = true;
    for (const auto &item : files) {
        const FileDto &file = fileOf(item);
        if (!first)
            text += ',';
        first = false;
        appendJsonString(text, file.id);
        text += ':';
        appendJsonText(text, file);
    }
    text += "}}";
    return text;
}

// The 200 answer to "prepare-upload": the session and one upload token per
// accepted file id.
struct PrepareUploadResponseDto {
    QString sessionId;
    QMap<QString, QString> files;

    bool operator==(const PrepareUploadResponseDto &) const = default;
};
KVR_RECORD(PrepareUploadResponseDto, (sessionId, files))

// Reads the answer to "prepare-upload" as fromJsonText<PrepareUploadResponseDto>
// does, without a QJsonDocument. Malformed or of the wrong shape: JsonError.
PrepareUploadResponseDto readPrepareUploadResponse(QByteArrayView body);

// The text toJsonText writes for a PrepareUploadResponseDto of this session
// and these (file id, token) pairs, written straight from them: no QMap and
// no QJsonObject of every accepted file. The ids must differ.
QByteArray prepareUploadResponseText(const QString &sessionId, QList<std::pair<QString, QString>> tokens);

// The 200 answer of the browser page's "prepare-download".
struct ReceiveRequestResponseDto {
    InfoDto info;
    QString sessionId;
    OrderedMap<FileDto> files; // in the order they are shared

    bool operator==(const ReceiveRequestResponseDto &) const = default;
};
KVR_RECORD(ReceiveRequestResponseDto, (info, sessionId, files))

} // namespace kvr
