#pragma once

#include "model/error.h"

namespace kvr {

// A token or cipher text that cannot be verified, or a malformed key text.
class CryptoError : public Error {
public:
    explicit CryptoError(const QString &message) : Error(ErrorKind::badData, message) {}
};

} // namespace kvr
