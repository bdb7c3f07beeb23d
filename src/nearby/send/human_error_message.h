#pragma once

#include <QString>

#include <exception>

namespace kvr {

// The text shown for a failed request: for a peer's reply "[<status>] " and
// the reply's "message" (or its body, or the error's text); for every other
// error its own text.
QString humanErrorMessage(const std::exception &error);
// The same followed by the technical detail of a failed peer request, for
// the log.
QString loggedErrorMessage(const std::exception &error);

} // namespace kvr
