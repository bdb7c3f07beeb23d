#pragma once

#include "database/app_database.h"

namespace kvr {

// Holds the one AppDatabase of the process, created on the first get().
// Creating it opens nothing; the file opens when the first statement runs.
class DatabaseHolder {
public:
    DatabaseHolder() = delete;
    static AppDatabase &get();
};

} // namespace kvr
