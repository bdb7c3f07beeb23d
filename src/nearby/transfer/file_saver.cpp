/*
 * Streams a received body into a temporary file and gives it its final name only when it is
 * complete. create() obtains the open file and its folder descriptor, write() appends chunks, and
 * finish() checks the length, sets the time, closes and then names the file. Errors in between
 * pass through discard(), which closes and removes the temporary file. m_fd, m_tempName and
 * m_finished together tell which stage has been reached.
 */
#include "nearby/transfer/file_saver.h"

#include "core/files/file_error.h"
#include "core/logging/logger.h"
#include "nearby/transfer/saving_path.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvr {

static const Logger log("FileSaver");

namespace {
constexpr qint64 reportIntervalMs = 100;
QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
} // namespace

std::shared_ptr<FileSaver> FileSaver::create(const QString &destinationDirectory, const QString &desiredName,
                                             qint64 size, std::optional<qint64> lastModifiedMilli, Progress progress)
{
    // Checked before anything is created, so a bad size leaves nothing on disk.
    if (size < 0)
        throw FileError(QStringLiteral("negative file size"));
    const CreatedFile file = createReceivedFile(destinationDirectory, savingPathOf(desiredName));
    // The constructor is private, which std::make_shared could not call.
    return std::shared_ptr<FileSaver>(new FileSaver(file, size, lastModifiedMilli, std::move(progress)));
}

FileSaver::FileSaver(const CreatedFile &file, qint64 size, std::optional<qint64> lastModifiedMilli, Progress progress)
    : m_fd(file.fd), m_folderFd(file.folderFd), m_tempName(file.tempName), m_folder(file.folder),
      m_fileName(file.fileName), m_firstCount(file.firstCount),
      m_path(file.folder + QLatin1Char('/') + candidateName(file.fileName, file.firstCount)), m_size(size),
      m_lastModifiedMilli(lastModifiedMilli), m_progress(std::move(progress))
{
    m_sinceReport.start();
}

FileSaver::~FileSaver()
{
    // discard() removes the file relative to m_folderFd, so the folder may be closed only
    // afterwards.
    if (!m_finished)
        discard();
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

void FileSaver::write(const char *data, qsizetype size)
{
    if (m_finished || m_fd < 0)
        throw FileError(QStringLiteral("the file is closed"));
    // m_written never exceeds m_size, so the subtraction cannot go negative, whereas adding size
    // to m_written could overflow. With 900 of 1000 bytes written, a chunk of 101 is refused
    // before any of it reaches the file.
    if (size > m_size - m_written)
        abort(FileError(ErrorKind::sizeMismatch,
                        QStringLiteral("the body is longer than the offered size of %1 bytes").arg(m_size)));
    qsizetype done = 0;
    while (done < size) {
        // write() may take only part of the data, so the loop continues from the first byte not
        // yet taken.
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            abort(FileError(QStringLiteral("cannot write %1").arg(m_path), errno));
        }
        done += n;
    }
    m_written += size;
    if (m_sinceReport.elapsed() >= reportIntervalMs) {
        m_sinceReport.restart();
        if (m_progress)
            m_progress(m_written);
    }
}

void FileSaver::finish()
{
    if (m_finished)
        return;
    if (m_fd < 0)
        throw FileError(QStringLiteral("the file was discarded"));
    if (m_written != m_size)
        abort(FileError(ErrorKind::closedEarly,
                        QStringLiteral("the body ended after %1 of %2 bytes").arg(m_written).arg(m_size)));
    if (m_lastModifiedMilli) {
        const qint64 ms = *m_lastModifiedMilli;
        qint64 seconds = ms / 1000;
        qint64 rest = ms % 1000;
        // Division truncates towards zero, but the nanoseconds must not be negative. For -1500 ms,
        // seconds is -1 and rest -500; the adjustment makes them -2 and 500, which is the same
        // moment.
        if (rest < 0) {
            rest += 1000;
            --seconds;
        }
        // UTIME_OMIT leaves the access time as it is.
        const timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), long(rest * 1000000)}};
        if (::futimens(m_fd, times) != 0)
            abort(FileError(QStringLiteral("cannot set the modification time of %1").arg(m_path), errno));
    }
    const int fd = m_fd;
    // Cleared before closing, so that discard() does not close the same descriptor again if
    // close() reports an error.
    m_fd = -1;
    if (::close(fd) != 0) {
        const FileError error(QStringLiteral("cannot write %1").arg(m_path), errno);
        discard();
        throw error;
    }
    QString name;
    try {
        name = nameReceivedFile(m_folderFd, m_tempName, m_fileName, m_firstCount);
    } catch (const FileError &) {
        discard();
        throw;
    }
    // The temporary name no longer exists; an empty one tells discard() that there is nothing to
    // remove.
    m_tempName.clear();
    m_path = m_folder + QLatin1Char('/') + name;
    m_finished = true;
    ::close(m_folderFd);
    m_folderFd = -1;
    if (m_progress)
        m_progress(m_written);
}

void FileSaver::fail()
{
    if (!m_finished)
        discard();
}

void FileSaver::abort(const FileError &error)
{
    // The caller has already stored errno in the error, so the system calls made here cannot
    // overwrite the cause.
    discard();
    throw FileError(error);
}

void FileSaver::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_tempName.isEmpty())
        return;
    // A file that is already gone counts as removed. Other failures are only logged, because this
    // also runs from the destructor and ahead of a throw that reports the real error.
    if (::unlinkat(m_folderFd, QFile::encodeName(m_tempName).constData(), 0) != 0 && errno != ENOENT)
        log.warning(QStringLiteral("Could not delete file"), errnoText(errno));
    m_tempName.clear();
}

} // namespace kvr
