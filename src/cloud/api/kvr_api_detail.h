#pragma once

#include "cloud/api/cloud_request.h"
#include "cloud/api/resp.h"
#include "core/state/container.h"

#include <QFuture>
#include <QJsonArray>

namespace kvr {

class UserProvider;

// Helpers shared by the KvrApi operations of each endpoint group.
namespace kvr_api {

Container &ctx();
UserProvider &session();

// The technical words of an error, for the log.
QString errorDetail(const std::exception &e);

CloudRequest request(const char *method, const char *path, std::optional<QByteArray> json = {});

// "<operation> error：", the line of a guarded operation's failure.
QString opError(const char *operation);

// Turns every failure of a guarded operation into -1 with the error's text,
// logged on the logger "kvrApi" after `failureLine`.
QFuture<Resp> guard(QFuture<Resp> future, const QString &failureLine, QVariant failureData = QJsonValue(QJsonArray()));

// The answer's JSON text as a log line after `prefix`, the values of
// `hiddenKeys` left out.
void logAnswer(const QString &prefix, const Resp &resp, const QStringList &hiddenKeys = {});

// Pushes the sign-in page and completes when it closes.
QFuture<void> showLoginPage();

// A request with the query "id".
CloudRequest withId(CloudRequest r, qint64 id);

// A guarded call that only logs its answer after `logPrefix` (nothing when
// empty).
QFuture<Resp> plainCall(CloudRequest r, const QString &logPrefix, const char *operation);

QJsonValue orNull(const std::optional<QString> &value);

// The element of `data` under "list", which must be a list.
QJsonArray listOf(const QJsonValue &data, const char *what);

} // namespace kvr_api
} // namespace kvr
