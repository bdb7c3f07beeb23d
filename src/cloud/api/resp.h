#pragma once

#include "model/record/record.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QVariant>

#include <optional>

namespace kvr {

// The answer of every cloud call. `code` 0 is success, a server's non-zero
// code is passed on as sent, -1 is a local failure. `data` holds the JSON
// value as the server sent it (a QJsonValue), or the typed value that an
// operation made of it (see withData).
struct Resp {
    qint64 code = 0;
    QString msg;
    QVariant data;

    bool isSuccess() const { return code == 0; }

    // Reads an answer body; "code" must be an integer and "msg" a text.
    // Throws JsonError otherwise.
    static Resp fromJson(const QJsonObject &object);
    static Resp fromJsonText(const QByteArray &text);
    // "code", "msg", "data", in that order.
    QByteArray toJsonText() const;
    QJsonValue dataJson() const;

    Resp copyWith(std::optional<qint64> newCode = {}, std::optional<QString> newMsg = {}) const;
    Resp copyWithData(QVariant newData) const;
    // A copy whose data is a typed value (a record or a list of records).
    template <class T>
    Resp withData(const T &value) const;
    template <class T>
    T dataAs() const
    {
        return data.value<T>();
    }

    // Data compared deeply: lists element by element in order, objects by
    // keys and values.
    bool operator==(const Resp &other) const;
};

// A local failure: code -1 with the error's text.
Resp failureResp(const QString &message, QVariant data = QJsonValue(QJsonArray()));

QString toString(const Resp &resp);
size_t qHash(const Resp &resp, size_t seed = 0);

namespace detail {
template <class T>
void registerRespData()
{
    static const bool done = [] {
        QMetaType::registerConverter<T, QJsonValue>([](const T &v) { return toJsonValue(v); });
        // The printed form is the value's own, which hides secrets.
        QMetaType::registerConverter<T, QString>([](const T &v) { return toDisplayString(v); });
        return true;
    }();
    (void)done;
}
} // namespace detail

template <class T>
Resp Resp::withData(const T &value) const
{
    detail::registerRespData<T>();
    return copyWithData(QVariant::fromValue(value));
}

} // namespace kvr
