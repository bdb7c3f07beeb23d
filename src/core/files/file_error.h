#pragma once

#include "model/error.h"

#include <cerrno>

class QFileDevice;

namespace kvr {

// A file or folder could not be made, written, read or removed.
class FileError : public Error {
public:
    explicit FileError(const QString &message) : Error(ErrorKind::fileError, message) {}
    FileError(ErrorKind kind, const QString &message, const QString &subject = {}) : Error(kind, message, subject) {}
    // What failed (`what`, with the path) and the system's error number: the
    // kind follows from the number (a full disk, no permission, ...), the
    // system's words are added to the message.
    FileError(const QString &what, int error);
    // A failure of `file` just now: the kind from the system's error number
    // (read right after the failing call) or else from Qt's error, Qt's words
    // added to the message.
    static FileError ofDevice(const QString &what, const QFileDevice &file, int error = errno);
};

} // namespace kvr
