/*
 * Sorts the error codes of Asio, Beast and TLS into the few ErrorKind values, and does the same
 * for HTTP statuses. networkErrorKind() tests group after group and the first match wins.
 * receivedBodyError() starts from that answer, refines it for an incoming body and appends the
 * text of networkErrorDetail(). No function here keeps state.
 */
#include "nearby/http/detail/network_error.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>

namespace kvr::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;

ErrorKind networkErrorKind(const boost::system::error_code &ec)
{
    if (ec == beast::error::timeout || ec == asio::error::timed_out)
        return ErrorKind::timedOut;
    if (ec == asio::error::connection_refused)
        return ErrorKind::refused;
    if (ec == asio::error::connection_reset || ec == asio::error::connection_aborted ||
        ec == asio::error::broken_pipe || ec == asio::error::eof || ec == beast::http::error::end_of_stream ||
        ec == beast::http::error::partial_message)
        return ErrorKind::reset;
    if (ec == asio::error::host_unreachable || ec == asio::error::network_unreachable ||
        ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again ||
        ec == asio::error::network_down)
        return ErrorKind::unreachable;
    // stream_truncated has a category of its own, so the test for the SSL category alone would
    // miss it.
    if (ec.category() == asio::error::get_ssl_category() || ec == asio::ssl::error::stream_truncated)
        return ErrorKind::tls;
    if (ec == asio::error::operation_aborted)
        return ErrorKind::cancelled;
    return ErrorKind::connection;
}

ServerError receivedBodyError(const boost::system::error_code &ec)
{
    ErrorKind kind = networkErrorKind(ec);
    // The general mapping counts an ended stream as a reset. Here eof becomes closedEarly, while
    // connection_reset stays reset.
    if (ec == asio::error::eof || ec == beast::http::error::partial_message || ec == beast::http::error::end_of_stream)
        kind = ErrorKind::closedEarly;
    else if (kind == ErrorKind::timedOut)
        kind = ErrorKind::noProgress;
    return ServerError(kind, QStringLiteral("The request body broke off: ") + networkErrorDetail(ec));
}

QString networkErrorDetail(const boost::system::error_code &ec)
{
    return QString::fromStdString(ec.category().name()) + QStringLiteral(": ") + QString::fromStdString(ec.message());
}

ErrorKind peerStatusKind(int status)
{
    if (status == 404)
        return ErrorKind::notFound;
    if (status == 409 || status == 429)
        return ErrorKind::busy;
    // For example, 503 gives peerFailed, while 400 or an unfollowed 302 falls through to rejected.
    if (status >= 500)
        return ErrorKind::peerFailed;
    return ErrorKind::rejected;
}

} // namespace kvr::detail
