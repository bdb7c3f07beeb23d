#pragma once

#include <QString>

namespace kvr {

// Small text rules of the receive screens.
class ReceiveNames {
public:
    ReceiveNames() = delete;

    // The name the rename dialog answers: the typed text trimmed; when it
    // holds no "." while the offered name does, "." and the offered name's
    // lower-cased extension are appended. Nothing else is checked here: the
    // saving code cleans every name before a file is written.
    static QString completeFileName(const QString &offeredName, const QString &typed);
};

} // namespace kvr
