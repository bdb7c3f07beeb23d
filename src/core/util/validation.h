#pragma once

#include "model/record/record.h"

#include <QString>

namespace kvr {

// The answer of an input check: whether the input is valid and the text to show.
struct ValidateResult {
    bool valid = false;
    QString message;
    bool operator==(const ValidateResult &) const = default;
};
KVR_RECORD(ValidateResult, (valid, message))

// A typed port: a decimal integer from 1024 to 65535.
ValidateResult checkPort(const QString &text);
// A typed address: a text that contains an IPv4 address.
ValidateResult checkIP(const QString &text);

} // namespace kvr
