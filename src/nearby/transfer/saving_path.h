#pragma once

#include <QString>
#include <QStringList>

namespace kvr {

// The longest name of one folder entry, in bytes of its encoded form.
inline constexpr int kMaxNameBytes = 255;
// How many folders deep a received file may go below the receive folder;
// the folders an offered name gives beyond that are dropped.
inline constexpr int kMaxFolderDepth = 32;

// Where a received file goes below the receive folder, worked out from the
// name the sender offered: "/" separates sub-folders from the file name.
struct SavingPath {
    QStringList folders;
    QString fileName;

    bool operator==(const SavingPath &) const = default;
};

// Cleans an offered name. Parts that are empty, "." or "..", and a leading
// drive ("C:"), are dropped, so the file always lands inside the receive
// folder; the last part left is the file name. At most kMaxFolderDepth
// folders are kept (the outermost ones), and a folder name longer than
// kMaxNameBytes is cut at a character boundary. Throws FileError when the
// name holds a control character or nothing is left of it.
SavingPath savingPathOf(const QString &desiredName);

// The name a received file was saved under, in the form the offer names
// files: the folders kept of its desired name, then the name the file got
// ("docs/a-2.txt" for "docs/a.txt" when "docs/a.txt" was taken).
QString savedName(const QString &desiredName, const QString &savedPath);

// The n-th name tried for a file: the name itself for n = 1, else numbered
// before its extension ("report.pdf" → "report-2.pdf"). A name that would
// not fit in kMaxNameBytes loses the end of its stem, cut at a character
// boundary; the extension and the number stay. A name that starts like our
// temporary files (".qinghedu-part-") gets "_" in front.
QString candidateName(const QString &fileName, int n);

// A received file being written: created under a hidden temporary name in
// the folder it will stay in, with that folder held open so that the file
// can be named or removed without resolving the path anew. The caller owns
// both descriptors.
struct CreatedFile {
    int fd = -1;
    int folderFd = -1;
    QString tempName;   // inside that folder, while it is written
    QString folder;     // the folder's path
    QString fileName;   // the name it is to get (before numbering)
    int firstCount = 1; // the first candidateName count still free at creation
};

// Creates the file exclusively below `destinationDirectory` (made when
// missing): each sub-folder is made or entered without following a symbolic
// link. Nothing is placed under the file's own name yet. Throws FileError.
CreatedFile createReceivedFile(const QString &destinationDirectory, const SavingPath &path);

// Gives a written file its name: candidateName(fileName, n) for n =
// firstCount, firstCount + 1, ... until one is free, renamed so that an
// existing entry is never replaced. Answers the name it got. Throws FileError
// (the temporary file is left to the caller).
QString nameReceivedFile(int folderFd, const QString &tempName, const QString &fileName, int firstCount);

// Whether `name` is the temporary name of a file being received, made by a
// run of this installation (its tag is checked against the installation's
// key, kept in the application-support folder).
bool isReceivingTempName(const QString &name);

// Removes the temporary files that earlier runs of this installation left
// below `folder` (a run killed during an upload), never following a link and
// never touching the files this run is writing; a file that only looks like
// one stays. Answers how many went.
int removeReceiveLeftovers(const QString &folder);
// The same on a thread of its own, for the start of the application.
void removeReceiveLeftoversInBackground(const QString &folder);

} // namespace kvr
