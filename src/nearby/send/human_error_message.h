#pragma once

#include <QString>

#include <exception>

namespace kvr {

// The text shown for a failed request or upload: the sentence of its kind
// (core/i18n/error_text.h), never a peer's or a library's own words.
QString humanErrorMessage(const std::exception &error);
// The technical words of the error, for the log: for a peer's refusal its
// status and the reply's "message" (or its body).
QString loggedErrorMessage(const std::exception &error);

} // namespace kvr
