#pragma once

#include "model/error.h"
#include "nearby/http/http_server.h"

#include <boost/system/error_code.hpp>

#include <QString>

namespace kvr::detail {

// What a person reads of a failed connection: refused, reset, unreachable,
// timed out, TLS, cancelled, or the general connection error.
ErrorKind networkErrorKind(const boost::system::error_code &ec);

// A request body this device was receiving that broke off: one that stopped
// moving, one that ended early, a reset.
ServerError receivedBodyError(const boost::system::error_code &ec);

// The system's words for the log ("<category>: <message>"), without the
// source location that an error's what() carries.
QString networkErrorDetail(const boost::system::error_code &ec);

// What a person reads of a peer's answer with a status outside 200..299.
ErrorKind peerStatusKind(int status);

} // namespace kvr::detail
