#pragma once

#include <QString>
#include <QStringList>

namespace kvr {

// Where a received file goes below the receive folder, worked out from the
// name the sender offered: "/" separates sub-folders from the file name.
struct SavingPath {
    QStringList folders;
    QString fileName;

    bool operator==(const SavingPath &) const = default;
};

// Cleans an offered name. Parts that are empty, "." or "..", and a leading
// drive ("C:"), are dropped, so the file always lands inside the receive
// folder; the last part left is the file name. Throws FileError when the name
// holds a control character or nothing is left of it.
SavingPath savingPathOf(const QString &desiredName);

// The n-th name tried for a file: the name itself for n = 1, else numbered
// before its extension ("report.pdf" → "report-2.pdf").
QString candidateName(const QString &fileName, int n);

// A received file just created, open for writing, with its folder held open
// so that the file can be removed again without resolving the path anew.
// The caller owns both descriptors.
struct CreatedFile {
    int fd = -1;
    int folderFd = -1;
    QString name; // inside that folder
    QString path;
};

// Creates the file exclusively below `destinationDirectory` (made when
// missing): each sub-folder is made or entered without following a symbolic
// link, and the names of candidateName are tried in turn until one is free,
// so an existing file is never opened or replaced. Throws FileError.
CreatedFile createReceivedFile(const QString &destinationDirectory, const SavingPath &path);

} // namespace kvr
