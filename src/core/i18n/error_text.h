#pragma once

#include "model/error.h"

#include <QString>

#include <exception>

namespace kvr {

// The one mapping from what went wrong to what a person reads: a short
// simplified-Chinese sentence per ErrorKind, in the current locale (group
// "errors" of the translation tables). Every toast, dialog, snack bar, status
// line and stored message status that reports an error shows one of these;
// the error's own words (a library's message, a source location, a path of
// the build) go to the log only. Safe on any thread.

// The sentence of a kind; a "%1" in it is filled with `subject`.
QString errorText(ErrorKind kind, const QString &subject = {});

// The sentence of any error: its kind for our own errors, the kind that a
// system error code or a failed allocation names, else the general one.
QString errorText(const std::exception &error);

// The kind that errorText shows for an error.
ErrorKind errorKindOf(const std::exception &error);

// The kind of a system error number (errno).
ErrorKind errnoKind(int error);

} // namespace kvr
