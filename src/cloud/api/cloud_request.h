#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <optional>

namespace kvr {

// One call to the cloud API before the interceptor has stamped it.
struct CloudRequest {
    QByteArray method = "GET";
    QString path;                      // relative to the base address, without query
    QUrlQuery query;                   // sent in plain
    std::optional<QByteArray> json;    // compact JSON text of an object or list; none = no data
    std::optional<QString> uploadPath; // a multipart form with this file as field "file"
    QList<QPair<QByteArray, QByteArray>> headers;

    // Stamped by the interceptor.
    QByteArray body;
};

} // namespace kvr
