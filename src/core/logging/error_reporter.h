#pragma once

#include <QString>

namespace kvr {

// The one error reporter of both error hooks: logs INFO on "Main"
// "reportErrorAndLog : {exception: ..., stackTrace: ...}". The program goes on.
void reportErrorAndLog(const QString &exception, const QString &stackTrace);

// The current call stack as text, one frame per line.
QString currentStackTrace();

} // namespace kvr
