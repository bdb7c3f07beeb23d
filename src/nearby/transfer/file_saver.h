#pragma once

#include "nearby/http/http_server_types.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kvr {

struct CreatedFile;
class FileError;

// Writes one received file as its bytes arrive, never holding the whole file.
//
// create() makes the file exclusively under a hidden temporary name in the
// folder it goes to (see saving_path.h). The body is then fed with write()
// (on any one thread; the network thread when a route pipes a request body
// into it) and closed with finish(), which gives the file a free name without
// replacing anything: an unfinished file is never seen under the name it is
// meant to get. More bytes than the offered size, fewer at finish(), a write
// error or a failed time stamp remove the file and throw FileError; so does
// fail(), for a body whose stream broke, and dropping the saver unfinished.
// A saved file is not synced to disk.
//
// Progress reports the bytes written so far: at most every 100 ms while
// writing and once more at the end. It is called on the writing thread.
class FileSaver : public BodySink {
public:
    using Progress = std::function<void(qint64 written)>;

    static std::shared_ptr<FileSaver> create(const QString &destinationDirectory, const QString &desiredName,
                                             qint64 size, std::optional<qint64> lastModifiedMilli,
                                             Progress progress = {});
    ~FileSaver() override;
    FileSaver(const FileSaver &) = delete;
    FileSaver &operator=(const FileSaver &) = delete;

    void write(const char *data, qsizetype size) override;
    // Closes the file, sets its modification time and reports the total.
    void finish() override;
    // The body failed elsewhere: removes the file. Nothing after finish().
    void fail();

    // Where the file is once finished; before that, where it is meant to go
    // (a name taken meanwhile makes finish() number it further).
    const QString &path() const { return m_path; }
    bool isFinished() const { return m_finished; }
    qint64 written() const { return m_written; }

private:
    FileSaver(const CreatedFile &file, qint64 size, std::optional<qint64> lastModifiedMilli, Progress progress);
    [[noreturn]] void abort(const FileError &error);
    void discard();

    int m_fd;
    int m_folderFd;
    QString m_tempName; // while the file is written; empty once named or removed
    QString m_folder;
    QString m_fileName;
    int m_firstCount;
    QString m_path;
    qint64 m_size;
    std::optional<qint64> m_lastModifiedMilli;
    Progress m_progress;
    QElapsedTimer m_sinceReport;
    qint64 m_written = 0;
    bool m_finished = false;
};

} // namespace kvr
