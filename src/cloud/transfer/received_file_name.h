#pragma once

#include <QString>

#include <optional>

namespace kvr {

// The name a file announced by another device may have on this one: the
// name itself when it is a plain base name; none when it is empty, "." or
// "..", or holds a separator or a control character.
std::optional<QString> safeReceivedName(const QString &name);

// The n-th name tried for a received file: the name for n = 1, else
// numbered before its extension ("report.pdf" → "report-2.pdf").
QString numberedReceivedName(const QString &name, int n);

// Gives the finished file `tempPath` the first free name of `name`,
// "name-2", ... inside `folder`; an existing entry is never replaced.
// Answers the new path. Throws FileError.
QString claimReceivedName(const QString &tempPath, const QString &folder, const QString &name);

// An object-storage address as logs may show it: scheme, host, port and
// path, never the query that makes it a credential.
QString loggableUrl(const QString &url);

} // namespace kvr
