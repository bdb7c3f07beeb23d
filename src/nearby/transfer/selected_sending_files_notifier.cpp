/*
 * Keeps the list of files chosen for sending and mirrors the entries that have a path into a
 * database table, from which initDataFromLocal fills the list again. New entries go in front of
 * the old ones, and files and folders pass through refreshList, which drops repeated paths. The
 * list changes before the database call is made, so the returned futures report on the storing,
 * not on the list. The database object is created in build(), which therefore has to run before
 * any method that stores or deletes.
 */
#include "nearby/transfer/selected_sending_files_notifier.h"

#include "core/files/file_error.h"
#include "core/files/file_utils.h"
#include "core/logging/logger.h"
#include "database/database_holder.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/transfer/file_path_string_ext.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

namespace kvr {

static const Logger log("SelectedSendingFiles");

QList<CrossFile> SelectedSendingFilesNotifier::build()
{
    m_dao = std::make_unique<SelectFileDao>(DatabaseHolder::get());
    return {};
}

QFuture<void> SelectedSendingFilesNotifier::initDataFromLocal()
{
    // The continuation itself returns a future, so unwrap() makes the result finish only when the
    // files have been added, not when the rows have been read.
    return m_dao->getList()
        .then(this,
              [this](const QList<SelectFileTbData> &rows) {
                  // Rows whose file is gone or is no longer a regular file are passed over here,
                  // but stay in the table. The final false keeps paths that were just read from
                  // the table from being written to it again.
                  QStringList paths;
                  for (const auto &row : rows)
                      if (QFileInfo(row.filePath).isFile())
                          paths << row.filePath;
                  return addFiles<QString>(&CrossFileConverters::convertFile, paths, false);
              })
        .unwrap();
}

QFuture<void> SelectedSendingFilesNotifier::addConverted(const QList<CrossFile> &files, bool saveToLocal)
{
    // With the new files first, a path already listed moves to the front with its new data: adding
    // b, c to a list of a, b gives b, c, a.
    refreshList(files + state());
    if (!saveToLocal)
        return QtFuture::makeReadyFuture();
    return batchSaveToLocal(files);
}

// The regular files below the folder in the order a file manager lists
// them (and the receiver shows them): folder by folder, subfolders first,
// each by name regardless of case. The disk's own order is no order at all.
static QFileInfoList filesInListingOrder(const QString &folder)
{
    QFileInfoList files;
    // Leaving out symbolic links keeps the recursion from following a link back to a parent folder
    // without end. Hidden files are included.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                                   QDir::Name | QDir::IgnoreCase | QDir::DirsFirst);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir())
            files += filesInListingOrder(entry.filePath());
        else if (entry.isFile())
            files << entry;
    }
    return files;
}

QFuture<int> SelectedSendingFilesNotifier::addDirectory(const QString &folder)
{
    log.info(QStringLiteral("Reading files in ") + folder);
    const QDir root(folder);
    if (!root.exists())
        return QtFuture::makeExceptionalFuture<int>(std::make_exception_ptr(
            FileError(ErrorKind::fileMissing, QStringLiteral("no such folder: %1").arg(folder))));
    // A trailing slash would leave fileName() empty, so the path is cleaned first: "/data/docs/"
    // gives "docs", and a file in it is offered as "docs/sub/x.txt".
    const QString folderName = QFileInfo(QDir::cleanPath(folder)).fileName();
    QList<CrossFile> files;
    for (const QFileInfo &info : filesInListingOrder(folder)) {
        CrossFile file;
        file.name = folderName + QLatin1Char('/') +
            root.relativeFilePath(info.filePath()).replace(QLatin1Char('\\'), QLatin1Char('/'));
        log.info(QStringLiteral("Add file ") + file.name);
        file.fileType = FilePathStringExt::guessFileType(file.name);
        file.size = info.size();
        file.path = info.filePath();
        file.lastModifiedMilli = getFileLastModifiedMilli(file.path);
        files << file;
    }
    refreshList(files + state());
    // Counts the files found below the folder, including those whose path was already in the list.
    const int count = int(files.size());
    return batchSaveToLocal(files).then([count] { return count; });
}

QFuture<void> SelectedSendingFilesNotifier::addMessage(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".txt");
    QString path;
    // A failed save is turned into a failed future, so callers handle it like a database error;
    // the list has not been touched at this point.
    try {
        path = saveFileStr(name, text);
    } catch (...) {
        return QtFuture::makeExceptionalFuture(std::current_exception());
    }
    CrossFile file;
    file.name = name;
    file.fileType = FileType::text;
    // The size is that of the UTF-8 form, not the number of characters: "é" counts as 2.
    file.size = bytes.size();
    file.path = path;
    file.lastModifiedMilli = QDateTime::currentMSecsSinceEpoch();
    file.bytes = bytes;
    setState(QList<CrossFile>{file} + state());
    return saveToLocal(name, path);
}

QFuture<void> SelectedSendingFilesNotifier::removeFile(const CrossFile &file) { return removePath(file.path); }

QFuture<void> SelectedSendingFilesNotifier::removeAt(int index)
{
    if (index < 0 || index >= state().size())
        return QtFuture::makeExceptionalFuture(
            std::make_exception_ptr(Error(QStringLiteral("no outbox entry at %1").arg(index))));
    const CrossFile file = state().at(index);
    // An entry without a path is removed by its position, because removePath would drop every
    // entry lacking one. It has no row to delete either, as batchSaveToLocal skips such entries.
    if (!file.path) {
        QList<CrossFile> next = state();
        next.removeAt(index);
        setState(next);
        return QtFuture::makeReadyFuture();
    }
    return removePath(file.path);
}

QFuture<void> SelectedSendingFilesNotifier::removePath(std::optional<QString> path)
{
    QList<CrossFile> next;
    // Two empty optionals compare equal, so a call without a path removes all entries that have
    // none.
    for (const CrossFile &entry : state())
        if (entry.path != path)
            next << entry;
    setState(next);
    if (!path)
        return QtFuture::makeReadyFuture();
    return m_dao->deleteByFilePath(*path).then([](int) {});
}

QFuture<void> SelectedSendingFilesNotifier::reset()
{
    setState({});
    return m_dao->clear().then([](int) {});
}

void SelectedSendingFilesNotifier::refreshList(const QList<CrossFile> &files)
{
    // Entries without a path count as sharing one path.
    QList<CrossFile> unique;
    QSet<QString> seen;
    bool seenNoPath = false;
    // The first entry with a given path wins and the order is otherwise kept, so callers put the
    // entries that should prevail in front.
    for (const CrossFile &file : files) {
        if (file.path ? seen.contains(*file.path) : seenNoPath)
            continue;
        if (file.path)
            seen.insert(*file.path);
        else
            seenNoPath = true;
        unique << file;
    }
    setState(unique);
}

QFuture<void> SelectedSendingFilesNotifier::batchSaveToLocal(const QList<CrossFile> &files)
{
    QList<SelectFileTbCompanion> rows;
    for (const CrossFile &file : files)
        if (file.path)
            rows << SelectFileTbCompanion{std::nullopt, file.name, file.path};
    if (rows.isEmpty())
        return QtFuture::makeReadyFuture();
    return m_dao->batchAddRecords(rows);
}

QFuture<void> SelectedSendingFilesNotifier::saveToLocal(const QString &name, const QString &path)
{
    return m_dao->addRecord(SelectFileTbCompanion{std::nullopt, name, path}).then([](qint64) {});
}

} // namespace kvr
