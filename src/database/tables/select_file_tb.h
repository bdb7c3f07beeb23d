#pragma once

#include "database/sql/table_def.h"
#include "model/record/record.h"

namespace kvr {

// One file of the saved outbox.
struct SelectFileTbData {
    qint64 id = 0;
    QString fileName;
    QString filePath;

    bool operator==(const SelectFileTbData &) const = default;
};
KVR_RECORD(SelectFileTbData, (id, fileName, filePath))

// The values to write to select_file_tb.
struct SelectFileTbCompanion {
    std::optional<qint64> id;
    std::optional<QString> fileName;
    std::optional<QString> filePath;

    bool operator==(const SelectFileTbCompanion &) const = default;
};
KVR_RECORD(SelectFileTbCompanion, (id, fileName, filePath))

// select_file_tb: the outbox.
struct SelectFileTb {
    using Row = SelectFileTbData;
    using Companion = SelectFileTbCompanion;
    static const TableDef &def();
};

} // namespace kvr
