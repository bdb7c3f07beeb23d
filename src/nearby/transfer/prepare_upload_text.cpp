#include "nearby/transfer/prepare_upload_dto.h"

// Boost.JSON is used header-only: its implementation is compiled here, once.
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/src.hpp>

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace kvr {

namespace {

namespace json = boost::json;

QString text(json::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A parsed value as QJsonDocument gives it: integers that fit stay integers,
// every other number is a double.
QJsonValue toQt(const json::value &v)
{
    switch (v.kind()) {
    case json::kind::null: return QJsonValue(QJsonValue::Null);
    case json::kind::bool_: return v.get_bool();
    case json::kind::int64: return qint64(v.get_int64());
    case json::kind::uint64: return double(v.get_uint64());
    case json::kind::double_: return v.get_double();
    case json::kind::string: return text(v.get_string());
    case json::kind::array: {
        QJsonArray array;
        for (const json::value &item : v.get_array())
            array.append(toQt(item));
        return array;
    }
    case json::kind::object: {
        QJsonObject object;
        for (const json::key_value_pair &member : v.get_object())
            object.insert(text(member.key()), toQt(member.value()));
        return object;
    }
    }
    return {};
}

// Whether every number is finite: QJsonDocument refuses one out of range
// (1e400), which this parser takes as infinite.
bool allFinite(const json::value &v)
{
    switch (v.kind()) {
    case json::kind::double_: return std::isfinite(v.get_double());
    case json::kind::array:
        for (const json::value &item : v.get_array())
            if (!allFinite(item))
                return false;
        return true;
    case json::kind::object:
        for (const json::key_value_pair &member : v.get_object())
            if (!allFinite(member.value()))
                return false;
        return true;
    default: return true;
    }
}

// The integer rule of every record (jsonInteger) applied to a parsed number.
qint64 integer(const json::value &v)
{
    double d = 0;
    if (v.is_int64())
        d = double(v.get_int64());
    else if (v.is_uint64())
        d = double(v.get_uint64());
    else if (v.is_double())
        d = v.get_double();
    else
        throw JsonError(QStringLiteral("expected an integer"));
    return jsonInteger(QJsonValue(d));
}

[[noreturn]] void fail(const char *key, const char *expected)
{
    throw JsonError(QStringLiteral("key \"%1\": expected %2").arg(QLatin1String(key), QLatin1String(expected)));
}

QString requiredText(const json::object &o, const char *key)
{
    const json::value *v = o.if_contains(key);
    if (!v || !v->is_string())
        fail(key, "a string");
    return text(v->get_string());
}

std::optional<QString> optionalText(const json::object &o, const char *key)
{
    const json::value *v = o.if_contains(key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        fail(key, "a string");
    return text(v->get_string());
}

std::optional<qint64> optionalInteger(const json::object &o, const char *key, bool required)
{
    const json::value *v = o.if_contains(key);
    if (!v && !required)
        return std::nullopt;
    try {
        if (!v)
            throw JsonError(QString());
        return integer(*v);
    } catch (const JsonError &) {
        fail(key, "an integer");
    }
}

// The same checks, in the same order, as fromJsonValue(QJsonValue, FileDto).
FileDto readFile(const json::value &value)
{
    if (!value.is_object())
        throw JsonError(QStringLiteral("expected an object"));
    const json::object &o = value.get_object();
    FileDto file;
    file.id = requiredText(o, "id");
    file.fileName = requiredText(o, "fileName");
    file.size = *optionalInteger(o, "size", true);
    file.fileType = fileTypeFromWire(requiredText(o, "fileType"));
    file.hash = optionalText(o, "hash");
    file.preview = optionalText(o, "preview");
    file.lastModifiedMilli = optionalInteger(o, "lastModifiedMilli", false);
    return file;
}

// The document when this parser reads it as QJsonDocument would; nothing
// otherwise. Text it refuses is left to QJsonDocument, which also takes a raw
// control character in a text and an escaped lone surrogate (a file name may
// hold one), and refuses the rest with its own error.
std::optional<json::value> parsed(QByteArrayView body, json::storage_ptr arena)
{
    json::parse_options options;
    options.max_depth = 1024; // as deep as QJsonDocument reads
    json::error_code error;
    json::value document =
        json::parse(json::string_view(body.data(), std::size_t(body.size())), error, std::move(arena), options);
    if (error || !allFinite(document))
        return std::nullopt;
    if (!document.is_object())
        throw JsonError(QStringLiteral("malformed JSON: expected an object"));
    return document;
}

} // namespace

PrepareUploadRequestDto readPrepareUploadRequest(QByteArrayView body)
{
    // The whole document lives in one arena, given back at once.
    json::monotonic_resource arena;
    const std::optional<json::value> document = parsed(body, &arena);
    if (!document)
        return fromJsonText<PrepareUploadRequestDto>(body.toByteArray());
    const json::object &top = document->get_object();

    PrepareUploadRequestDto dto;
    // The record's fields in their order, each required, as fromJson reads them.
    const json::value *info = top.if_contains("info");
    if (!info)
        throw JsonError(QStringLiteral("missing key \"info\""));
    try {
        fromJsonValue(toQt(*info), dto.info);
    } catch (const JsonError &e) {
        throw JsonError(QStringLiteral("key \"info\": %1").arg(e.message()));
    }
    const json::value *files = top.if_contains("files");
    if (!files)
        throw JsonError(QStringLiteral("missing key \"files\""));
    if (!files->is_object())
        throw JsonError(QStringLiteral("key \"files\": expected an object"));
    // A repeated key keeps its first place and its last value, as the
    // parsed object holds it: the order is the text's.
    const json::object &byId = files->get_object();
    dto.files.reserve(qsizetype(byId.size()));
    for (const json::key_value_pair &member : byId) {
        const QString id = text(member.key());
        try {
            dto.files.insert(id, readFile(member.value()));
        } catch (const JsonError &e) {
            throw JsonError(QStringLiteral("key \"files\": key \"%1\": %2").arg(id, e.message()));
        }
    }
    return dto;
}

PrepareUploadResponseDto readPrepareUploadResponse(QByteArrayView body)
{
    json::monotonic_resource arena;
    const std::optional<json::value> document = parsed(body, &arena);
    if (!document)
        return fromJsonText<PrepareUploadResponseDto>(body.toByteArray());
    const json::object &top = document->get_object();
    PrepareUploadResponseDto dto;
    const json::value *sessionId = top.if_contains("sessionId");
    if (!sessionId)
        throw JsonError(QStringLiteral("missing key \"sessionId\""));
    if (!sessionId->is_string())
        throw JsonError(QStringLiteral("key \"sessionId\": expected a string"));
    dto.sessionId = text(sessionId->get_string());
    const json::value *files = top.if_contains("files");
    if (!files)
        throw JsonError(QStringLiteral("missing key \"files\""));
    if (!files->is_object())
        throw JsonError(QStringLiteral("key \"files\": expected an object"));
    for (const json::key_value_pair &member : files->get_object()) {
        if (!member.value().is_string())
            throw JsonError(QStringLiteral("key \"files\": key \"%1\": expected a string").arg(text(member.key())));
        // Our own answers come sorted: inserted at the end, each costs no search.
        dto.files.insert(dto.files.cend(), text(member.key()), text(member.value().get_string()));
    }
    return dto;
}

QByteArray prepareUploadResponseText(const QString &sessionId, QList<std::pair<QString, QString>> tokens)
{
    // The files as the record's QMap holds them: by id.
    std::sort(tokens.begin(), tokens.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QByteArray out;
    out.reserve(qsizetype(tokens.size()) * 80 + 64);
    out += "{\"sessionId\":";
    appendJsonString(out, sessionId);
    out += ",\"files\":{";
    bool first = true;
    for (const auto &[id, token] : std::as_const(tokens)) {
        if (!first)
            out += ',';
        first = false;
        appendJsonString(out, id);
        out += ':';
        appendJsonString(out, token);
    }
    out += "}}";
    return out;
}

} // namespace kvr
