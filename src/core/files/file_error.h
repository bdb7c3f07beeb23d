#pragma once

#include "model/error.h"

namespace kvr {

// A file or folder could not be made, written, read or removed.
class FileError : public Error {
public:
    using Error::Error;
};

} // namespace kvr
