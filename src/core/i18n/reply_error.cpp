/*
 * Sorts the failures of network replies into ErrorKind values. An HTTP status outside 200 to 299
 * decides first; without one, Qt's network error decides. For Qt's unspecific socket error, the
 * property left by markConnection() tells a connection that broke off from one that never stood,
 * so the marking has to be set up before the reply emits its signals.
 */
#include "core/i18n/reply_error.h"

namespace kvr {

namespace {
// Dynamic property that carries the mark on the reply itself, so it needs no separate bookkeeping
// and goes away with the reply.
constexpr const char *kConnected = "kvrConnected";
}

ErrorKind httpStatusKind(int status)
{
    switch (status) {
    case 401: return ErrorKind::unauthorized;
    case 403: return ErrorKind::forbidden;
    case 404:
    case 410: return ErrorKind::notFound;
    case 405: return ErrorKind::notAllowed;
    case 408:
    case 504: return ErrorKind::timedOut;
    // The status for a failed precondition, read here as the target being there already.
    case 412: return ErrorKind::exists;
    case 423:
    case 429: return ErrorKind::busy;
    case 507: return ErrorKind::serverFull;
    default: break;
    }
    // 504 and 507 are matched above. Of the rest, 500 or 503 becomes serverError, while 400, 409
    // or an unfollowed 302 becomes rejected.
    if (status >= 500)
        return ErrorKind::serverError;
    return ErrorKind::rejected;
}

ErrorKind replyErrorKind(QNetworkReply::NetworkError error, int status)
{
    // A status of 0 means that none arrived. A 200 whose transfer broke off passes this test too,
    // so RemoteHostClosedError then gives reset.
    if (status != 0 && (status < 200 || status > 299))
        return httpStatusKind(status);
    switch (error) {
    case QNetworkReply::NoError: return ErrorKind::other;
    case QNetworkReply::ConnectionRefusedError: return ErrorKind::refused;
    case QNetworkReply::RemoteHostClosedError:
    // A socket error in the middle of a transfer: a reset or an aborted
    // connection ("Software caused connection abort"), or a connection that
    // closed under a body that is sent only once.
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ContentReSendError: return ErrorKind::reset;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return ErrorKind::unreachable;
    case QNetworkReply::TimeoutError: return ErrorKind::timedOut;
    case QNetworkReply::OperationCanceledError: return ErrorKind::cancelled;
    case QNetworkReply::SslHandshakeFailedError: return ErrorKind::tls;
    case QNetworkReply::ContentAccessDenied: return ErrorKind::forbidden;
    case QNetworkReply::AuthenticationRequiredError: return ErrorKind::unauthorized;
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentGoneError: return ErrorKind::notFound;
    case QNetworkReply::ContentOperationNotPermittedError: return ErrorKind::notAllowed;
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError: return ErrorKind::serverError;
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure: return ErrorKind::badReply;
    // Qt's proxy errors, among others, end here.
    default: return ErrorKind::connection;
    }
}

void markConnection(QNetworkReply *reply)
{
    const auto mark = [reply] { reply->setProperty(kConnected, true); };
    // The reply is both sender and context of these connections, so the pointer captured in `mark`
    // is not used after the reply is gone.
    QObject::connect(reply, &QNetworkReply::requestSent, reply, mark);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, mark);
    QObject::connect(reply, &QNetworkReply::encrypted, reply, mark);
    // A progress report of zero bytes is no proof of a connection, so only bytes that moved set
    // the mark.
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [mark](qint64 sent, qint64) {
        if (sent > 0)
            mark();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [mark](qint64 received, qint64) {
        if (received > 0)
            mark();
    });
}

ErrorKind replyErrorKind(const QNetworkReply &reply)
{
    // A missing attribute is an invalid QVariant, which toInt() turns into 0.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The socket's other errors, the unreachable host and network among
    // them, come as "unknown network error": before a connection stood, the
    // other side was never reached.
    if (reply.error() == QNetworkReply::UnknownNetworkError && status == 0 && !reply.property(kConnected).toBool())
        return ErrorKind::unreachable;
    return replyErrorKind(reply.error(), status);
}

} // namespace kvr
