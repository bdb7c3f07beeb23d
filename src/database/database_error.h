#pragma once

#include "model/error.h"

namespace kvr {

// A failure of the local database: opening or upgrading the file, a statement
// refused by SQLite, or a write refused before it reaches SQL.
class DatabaseError : public Error {
public:
    explicit DatabaseError(const QString &message) : Error(ErrorKind::database, message) {}
    explicit DatabaseError(const char *message) : DatabaseError(QString::fromUtf8(message)) {}
};

} // namespace kvr
