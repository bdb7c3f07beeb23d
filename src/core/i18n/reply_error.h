#pragma once

#include "model/error.h"

#include <QNetworkReply>

namespace kvr {

// The kind of an HTTP status outside 200..299 from a server (the cloud, an
// object store, a drive): 401 a wrong password, 403 no access, 404 not
// found, 5xx the server's own fault, ...
ErrorKind httpStatusKind(int status);

// The kind of a failed QNetworkReply: from its HTTP status when the server
// answered, else from its network error (refused, reset, unreachable, TLS,
// time-out, cancel).
ErrorKind replyErrorKind(QNetworkReply::NetworkError error, int status);

// Marks the reply once its connection stands: its request began to go out
// or an answer came. Call it when the reply is made; replyErrorKind(reply)
// reads the mark to tell a connection that never came about (no machine at
// the address, no network: the socket's "unknown network error") from one
// that broke off.
void markConnection(QNetworkReply *reply);

// The kind of a finished reply's failure: its status when the server
// answered, else its error, a connection that never stood being unreachable.
ErrorKind replyErrorKind(const QNetworkReply &reply);

} // namespace kvr
