#pragma once

#include "model/error.h"

namespace kvr {

// A token or cipher text that cannot be verified, or a malformed key text.
class CryptoError : public Error {
public:
    using Error::Error;
};

} // namespace kvr
