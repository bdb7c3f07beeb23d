#pragma once

#include "model/error.h"

namespace kvr {

// A desktop service of the operating system refused or failed.
class PlatformError : public Error {
public:
    using Error::Error;
};

} // namespace kvr
