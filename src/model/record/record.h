#pragma once

// Records are plain structs with value semantics. Declaring one with
// KVR_RECORD(Type, (field1, field2, ...)) after the struct gives it, from one
// description of its fields:
//   - toJson(record) / fromJson<Type>(object): the field names as JSON keys,
//     enumerations by name (declare them with KVR_ENUM), optional fields as
//     null when empty and absent-or-null on reading;
//   - toJsonText(record) / fromJsonText<Type>(text): the same as compact
//     text, the keys in the order the fields are declared (a QJsonObject
//     sorts its keys: whatever goes on a wire is written with toJsonText);
//   - toString(record): "Type(field: value, ...)";
//   - qHash(record) over every field.
// Equality is the struct's own defaulted operator==. A "copyWith" is a copy
// with one field changed.
//
// A type that needs another JSON form (a date as milliseconds, say) overloads
// toJsonValue/fromJsonValue for itself in namespace kvr; when it is described
// too (for its hash), it overloads appendJsonText as well, which toJsonText
// would otherwise write as an object of its fields.

#include "model/error.h"
#include "model/record/json_key_order.h"
#include "model/record/json_text.h"
#include "model/record/ordered_map.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

namespace kvr {

// Malformed JSON or JSON of the wrong shape for a record.
class JsonError : public Error {
public:
    explicit JsonError(const QString &message) : Error(ErrorKind::badData, message) {}
};

template <class T>
concept DescribedRecord = boost::describe::has_describe_members<T>::value;
template <class T>
concept DescribedEnum = boost::describe::has_describe_enumerators<T>::value;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<QList<T>> : std::true_type {};
template <class T>
struct IsTextMap : std::false_type {};
template <class T>
struct IsTextMap<QMap<QString, T>> : std::true_type {};
template <class T>
struct IsTextMap<OrderedMap<T>> : std::true_type {};
template <class T>
struct IsOrderedMap : std::false_type {};
template <class T>
struct IsOrderedMap<OrderedMap<T>> : std::true_type {};

// ---- names of enumerations -------------------------------------------------

template <DescribedEnum E>
QString enumName(E value)
{
    QString name;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto d) {
        if (d.value == value)
            name = QString::fromLatin1(d.name);
    });
    return name;
}

template <DescribedEnum E>
std::optional<E> enumFromName(const QString &name)
{
    std::optional<E> result;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto d) {
        if (!result && name == QLatin1String(d.name))
            result = d.value;
    });
    return result;
}

// ---- values to JSON --------------------------------------------------------

inline QJsonValue toJsonValue(const QString &v) { return v; }
inline QJsonValue toJsonValue(bool v) { return v; }
inline QJsonValue toJsonValue(int v) { return v; }
inline QJsonValue toJsonValue(qint64 v) { return v; }
inline QJsonValue toJsonValue(double v) { return v; }
inline QJsonValue toJsonValue(const QJsonValue &v) { return v; }
inline QJsonValue toJsonValue(const QJsonObject &v) { return v; }
inline QJsonValue toJsonValue(const QDateTime &v) { return v.toString(Qt::ISODateWithMs); }
// Bytes as standard Base64 text.
inline QJsonValue toJsonValue(const QByteArray &v) { return QString::fromLatin1(v.toBase64()); }
template <DescribedEnum E>
QJsonValue toJsonValue(E v)
{
    return enumName(v);
}
template <DescribedRecord T>
QJsonObject toJson(const T &record);
template <DescribedRecord T>
QJsonValue toJsonValue(const T &v)
{
    return toJson(v);
}
// Declared ahead so that optional lists find them.
template <class T>
QJsonValue toJsonValue(const QList<T> &list);
template <class M>
requires IsTextMap<M>::value QJsonValue toJsonValue(const M &map);
template <class T>
QJsonValue toJsonValue(const std::optional<T> &v)
{
    return v ? toJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
template <class T>
QJsonValue toJsonValue(const QList<T> &list)
{
    QJsonArray array;
    for (const auto &item : list)
        array.append(toJsonValue(item));
    return array;
}
// A map keyed by text is a JSON object. As a QJsonObject its keys are
// sorted; toJsonText keeps the order of an OrderedMap.
template <class M>
requires IsTextMap<M>::value QJsonValue toJsonValue(const M &map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), toJsonValue(it.value()));
    return object;
}

template <DescribedRecord T>
QJsonObject toJson(const T &record)
{
    QJsonObject object;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
        [&](auto d) { object.insert(QLatin1String(d.name), toJsonValue(record.*d.pointer)); });
    return object;
}

// The compact text of any JSON value.
inline QByteArray jsonValueText(const QJsonValue &v)
{
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).chopped(1).sliced(1);
}

// The compact JSON text of a value, appended to `out`. A record writes its
// fields in their declared order (nested records and the records in lists
// and optionals too), a map in its own order (a QMap sorted, an OrderedMap as
// it holds them); texts, integers and booleans are written directly, a type
// with its own overload (FileDto, CloudMsgData) through that, anything else
// through its QJsonValue. Each value is written byte for byte as
// QJsonDocument writes it; only the order of a record's keys differs from
// the QJsonObject of toJson, which sorts them.
inline void appendJsonText(QByteArray &out, const QString &v) { appendJsonString(out, v); }
inline void appendJsonText(QByteArray &out, qint64 v) { out += QByteArray::number(v); }
inline void appendJsonText(QByteArray &out, int v) { out += QByteArray::number(v); }
inline void appendJsonText(QByteArray &out, bool v) { out += v ? "true" : "false"; }
template <class V>
void appendJsonText(QByteArray &out, const V &v);
template <DescribedRecord T>
void appendJsonText(QByteArray &out, const T &record);
template <class T>
void appendJsonText(QByteArray &out, const std::optional<T> &v);
template <class T>
void appendJsonText(QByteArray &out, const QList<T> &list);
template <class M>
requires IsTextMap<M>::value void appendJsonText(QByteArray &out, const M &map);

template <class V>
void appendJsonText(QByteArray &out, const V &v)
{
    out += jsonValueText(toJsonValue(v));
}
template <DescribedRecord T>
void appendJsonText(QByteArray &out, const T &record)
{
    out += '{';
    bool first = true;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>([&](auto d) {
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out += d.name; // a field name: nothing to escape
        out += "\":";
        appendJsonText(out, record.*d.pointer);
    });
    out += '}';
}
template <class T>
void appendJsonText(QByteArray &out, const std::optional<T> &v)
{
    if (v)
        appendJsonText(out, *v);
    else
        out += "null";
}
template <class T>
void appendJsonText(QByteArray &out, const QList<T> &list)
{
    out += '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ',';
        appendJsonText(out, list.at(i));
    }
    out += ']';
}
template <class M>
requires IsTextMap<M>::value void appendJsonText(QByteArray &out, const M &map)
{
    out += '{';
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it != map.cbegin())
            out += ',';
        appendJsonString(out, it.key());
        out += ':';
        appendJsonText(out, it.value());
    }
    out += '}';
}

// The record's compact JSON text, its fields in their declared order (the
// order of the wire: peers and the cloud read keys in the order the record
// lists them). An offer of many files (an OrderedMap field) is written
// straight to the text, never put into a QJsonObject.
template <DescribedRecord T>
QByteArray toJsonText(const T &record)
{
    QByteArray out;
    appendJsonText(out, record);
    return out;
}

// ---- JSON to values --------------------------------------------------------

[[noreturn]] inline void throwJsonType(const char *expected, const QJsonValue &)
{
    throw JsonError(QStringLiteral("expected %1").arg(QLatin1String(expected)));
}

inline void fromJsonValue(const QJsonValue &j, QString &out)
{
    if (!j.isString())
        throwJsonType("a string", j);
    out = j.toString();
}
inline void fromJsonValue(const QJsonValue &j, bool &out)
{
    if (!j.isBool())
        throwJsonType("a boolean", j);
    out = j.toBool();
}
// The one integer rule of every record: a JSON number without a fraction,
// within [min, max] and within ±2^53, beyond which a double no longer names
// one integer. Anything else (a fraction, a text, a boolean, a number out of
// range) throws JsonError "expected an integer".
inline qint64 jsonInteger(const QJsonValue &j, qint64 min = std::numeric_limits<qint64>::min(),
                          qint64 max = std::numeric_limits<qint64>::max())
{
    constexpr double exact = 9007199254740992.0; // 2^53
    const double d = j.toDouble();
    if (!j.isDouble() || !(std::trunc(d) == d) || d < -exact || d > exact || d < double(min) || d > double(max))
        throwJsonType("an integer", j);
    return qint64(d);
}
inline void fromJsonValue(const QJsonValue &j, qint64 &out) { out = jsonInteger(j); }
inline void fromJsonValue(const QJsonValue &j, int &out)
{
    out = int(jsonInteger(j, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
inline void fromJsonValue(const QJsonValue &j, double &out)
{
    if (!j.isDouble())
        throwJsonType("a number", j);
    out = j.toDouble();
}
inline void fromJsonValue(const QJsonValue &j, QByteArray &out)
{
    if (!j.isString())
        throwJsonType("a Base64 text", j);
    auto decoded = QByteArray::fromBase64Encoding(j.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throwJsonType("a Base64 text", j);
    out = std::move(*decoded);
}
inline void fromJsonValue(const QJsonValue &j, QJsonValue &out) { out = j; }
inline void fromJsonValue(const QJsonValue &j, QJsonObject &out)
{
    if (!j.isObject())
        throwJsonType("an object", j);
    out = j.toObject();
}
inline void fromJsonValue(const QJsonValue &j, QDateTime &out)
{
    if (!j.isString())
        throwJsonType("a date-time text", j);
    out = QDateTime::fromString(j.toString(), Qt::ISODateWithMs);
    if (!out.isValid())
        throwJsonType("a date-time text", j);
}
template <DescribedEnum E>
void fromJsonValue(const QJsonValue &j, E &out)
{
    if (!j.isString())
        throwJsonType("an enumeration name", j);
    const auto value = enumFromName<E>(j.toString());
    if (!value)
        throw JsonError(QStringLiteral("unknown value \"%1\"").arg(j.toString()));
    out = *value;
}
template <DescribedRecord T>
T fromJson(const QJsonObject &object);
template <DescribedRecord T>
void fromJsonValue(const QJsonValue &j, T &out)
{
    if (!j.isObject())
        throwJsonType("an object", j);
    out = fromJson<T>(j.toObject());
}
template <class T>
void fromJsonValue(const QJsonValue &j, QList<T> &out);
template <class T>
void fromJsonValue(const QJsonValue &j, QMap<QString, T> &out);
template <class T>
void fromJsonValue(const QJsonValue &j, OrderedMap<T> &out);
template <class T>
void fromJsonValue(const QJsonValue &j, std::optional<T> &out)
{
    if (j.isNull() || j.isUndefined()) {
        out.reset();
        return;
    }
    T value{};
    fromJsonValue(j, value);
    out = std::move(value);
}
template <class T>
void fromJsonValue(const QJsonValue &j, QList<T> &out)
{
    if (!j.isArray())
        throwJsonType("an array", j);
    out.clear();
    for (const auto &item : j.toArray()) {
        T value{};
        fromJsonValue(item, value);
        out.append(std::move(value));
    }
}
template <class T>
void fromJsonValue(const QJsonValue &j, QMap<QString, T> &out)
{
    if (!j.isObject())
        throwJsonType("an object", j);
    out.clear();
    const QJsonObject object = j.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        T value{};
        try {
            fromJsonValue(it.value(), value);
        } catch (const JsonError &e) {
            throw JsonError(QStringLiteral("key \"%1\": %2").arg(it.key(), e.message()));
        }
        out.insert(it.key(), std::move(value));
    }
}
// In the sorted order of QJsonObject; fromJsonText restores a record's own order.
template <class T>
void fromJsonValue(const QJsonValue &j, OrderedMap<T> &out)
{
    if (!j.isObject())
        throwJsonType("an object", j);
    out.clear();
    const QJsonObject object = j.toObject();
    out.reserve(object.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        T value{};
        try {
            fromJsonValue(it.value(), value);
        } catch (const JsonError &e) {
            throw JsonError(QStringLiteral("key \"%1\": %2").arg(it.key(), e.message()));
        }
        out.insert(it.key(), std::move(value));
    }
}

// Reads a record; every non-optional field is required.
template <DescribedRecord T>
T fromJson(const QJsonObject &object)
{
    T record{};
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>([&](auto d) {
        using Field = std::remove_cvref_t<decltype(record.*d.pointer)>;
        const auto it = object.constFind(QLatin1String(d.name));
        if (it == object.constEnd()) {
            if constexpr (IsOptional<Field>::value)
                return;
            else
                throw JsonError(QStringLiteral("missing key \"%1\"").arg(QLatin1String(d.name)));
        }
        try {
            fromJsonValue(*it, record.*d.pointer);
        } catch (const JsonError &e) {
            throw JsonError(QStringLiteral("key \"%1\": %2").arg(QLatin1String(d.name), e.message()));
        }
    });
    return record;
}

// Parses a JSON text into a record; malformed text fails with JsonError.
template <DescribedRecord T>
T fromJsonText(const QByteArray &text)
{
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonError(QStringLiteral("malformed JSON: %1").arg(error.errorString()));
    if (!doc.isObject())
        throw JsonError(QStringLiteral("malformed JSON: expected an object"));
    T record = fromJson<T>(doc.object());
    // QJsonObject sorts keys: the record's ordered maps take the text's order.
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>([&](auto d) {
        auto &field = record.*d.pointer;
        if constexpr (IsOrderedMap<std::remove_cvref_t<decltype(field)>>::value)
            field.reorder(jsonMemberKeyOrder(text, QString::fromLatin1(d.name)));
    });
    return record;
}

// ---- printed form ----------------------------------------------------------

inline QString toDisplayString(const QString &v) { return v; }
inline QString toDisplayString(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
inline QString toDisplayString(int v) { return QString::number(v); }
inline QString toDisplayString(qint64 v) { return QString::number(v); }
inline QString toDisplayString(double v) { return QString::number(v); }
inline QString toDisplayString(const QDateTime &v) { return v.toString(Qt::ISODateWithMs); }
inline QString toDisplayString(const QByteArray &v) { return QStringLiteral("[%1 bytes]").arg(v.size()); }
inline QString toDisplayString(const QJsonValue &v)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}
inline QString toDisplayString(const QJsonObject &v)
{
    return QString::fromUtf8(QJsonDocument(v).toJson(QJsonDocument::Compact));
}
template <DescribedEnum E>
QString toDisplayString(E v)
{
    return enumName(v);
}
template <DescribedRecord T>
QString toString(const T &record);
template <DescribedRecord T>
QString toDisplayString(const T &v)
{
    return toString(v);
}
template <class T>
QString toDisplayString(const QList<T> &list);
template <class M>
requires IsTextMap<M>::value QString toDisplayString(const M &map);
template <class T>
QString toDisplayString(const std::optional<T> &v)
{
    return v ? toDisplayString(*v) : QStringLiteral("null");
}
template <class T>
QString toDisplayString(const QList<T> &list)
{
    QStringList parts;
    for (const auto &item : list)
        parts << toDisplayString(item);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}
template <class M>
requires IsTextMap<M>::value QString toDisplayString(const M &map)
{
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        parts << it.key() + QStringLiteral(": ") + toDisplayString(it.value());
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

template <DescribedRecord T>
QString toString(const T &record)
{
    QStringList parts;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
        [&](auto d) { parts << QLatin1String(d.name) + QStringLiteral(": ") + toDisplayString(record.*d.pointer); });
    return QLatin1String(kvrRecordName(static_cast<const T *>(nullptr))) + QLatin1Char('(') +
        parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// ---- hashing ---------------------------------------------------------------

template <DescribedRecord T>
size_t qHash(const T &record, size_t seed = 0);

template <class T>
size_t fieldHash(const T &v, size_t seed)
{
    if constexpr (DescribedRecord<T>) {
        return kvr::qHash(v, seed);
    } else if constexpr (DescribedEnum<T>) {
        return ::qHash(static_cast<std::underlying_type_t<T>>(v), seed);
    } else if constexpr (IsOptional<T>::value) {
        return v ? fieldHash(*v, seed) : seed;
    } else if constexpr (IsList<T>::value) {
        size_t h = seed;
        for (const auto &item : v)
            h = fieldHash(item, h);
        return h;
    } else if constexpr (IsTextMap<T>::value) {
        size_t h = seed;
        for (auto it = v.cbegin(); it != v.cend(); ++it)
            h = fieldHash(it.value(), ::qHash(it.key(), h));
        return h;
    } else if constexpr (std::is_same_v<T, QJsonValue> || std::is_same_v<T, QJsonObject>) {
        return ::qHash(toDisplayString(v), seed);
    } else {
        return ::qHash(v, seed);
    }
}

template <DescribedRecord T>
size_t qHash(const T &record, size_t seed)
{
    QtPrivate::QHashCombine combine;
    size_t h = seed;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
        [&](auto d) { h = combine(h, fieldHash(record.*d.pointer, 0)); });
    return h;
}

} // namespace kvr

// Describe a record's fields (in order) and give it its printed name.
// Use it in the record's own namespace, right after the struct.
#define KVR_RECORD(Type, Fields)                                                                                       \
    BOOST_DESCRIBE_STRUCT(Type, (), Fields)                                                                            \
    [[maybe_unused]] inline const char *kvrRecordName(const Type *) { return #Type; }

// Describe an enumeration whose values are written by name.
#define KVR_ENUM(Type, ...) BOOST_DESCRIBE_ENUM(Type, __VA_ARGS__)
