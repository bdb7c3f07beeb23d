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

} // namespace kvr
