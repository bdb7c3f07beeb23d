#include "nearby/transfer/saving_path.h"

#include "core/files/file_error.h"
#include "core/logging/logger.h"
#include "nearby/transfer/file_path_string_ext.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvr {

static const Logger log("FileSaver");

namespace {

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// Closes a descriptor at the end of a scope unless released.
class FdGuard {
public:
    explicit FdGuard(int fd) : m_fd(fd) {}
    ~FdGuard()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdGuard(const FdGuard &) = delete;
    FdGuard &operator=(const FdGuard &) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

} // namespace

SavingPath savingPathOf(const QString &desiredName)
{
    if (hasControlCharacter(desiredName))
        throw FileError(QStringLiteral("the file name holds a control character"));
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:$"));
    QStringList parts;
    const QStringList raw = desiredName.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QString &part = raw[i];
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        if (i == 0 && drive.match(part).hasMatch())
            continue;
        parts << part;
    }
    if (parts.isEmpty())
        throw FileError(QStringLiteral("the file name is empty"));
    SavingPath path;
    path.fileName = parts.takeLast();
    path.folders = parts;
    return path;
}

QString candidateName(const QString &fileName, int n)
{
    return n <= 1 ? fileName : FilePathStringExt::withCount(fileName, n);
}

CreatedFile createReceivedFile(const QString &destinationDirectory, const SavingPath &path)
{
    const QString root = QDir::cleanPath(destinationDirectory);
    QString folder = root;
    for (const QString &part : path.folders)
        folder += QLatin1Char('/') + part;
    log.info(QStringLiteral("创建路径：") + folder);

    const QByteArray rootName = QFile::encodeName(root);
    FdGuard dir(::open(rootName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 && errno == ENOENT) {
        if (!QDir().mkpath(root)) {
            log.warning(QStringLiteral("创建目录失败：") + root);
            throw FileError(QStringLiteral("cannot create folder %1").arg(root));
        }
        dir.reset(::open(rootName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (dir.get() < 0)
        throw FileError(QStringLiteral("cannot open folder %1: %2").arg(root, errnoText(errno)));

    // Each sub-folder is entered relative to its parent and never through a
    // link, so nothing placed in the receive folder can lead out of it.
    for (const QString &part : path.folders) {
        const QByteArray name = QFile::encodeName(part);
        if (::mkdirat(dir.get(), name.constData(), 0777) != 0 && errno != EEXIST) {
            const QString error = errnoText(errno);
            log.warning(QStringLiteral("创建目录失败：") + error);
            throw FileError(QStringLiteral("cannot create folder %1: %2").arg(part, error));
        }
        const int next = ::openat(dir.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            throw FileError(QStringLiteral("cannot enter folder %1: %2").arg(part, errnoText(errno)));
        dir.reset(next);
    }

    for (int n = 1;; ++n) {
        const QString name = candidateName(path.fileName, n);
        const int fd = ::openat(dir.get(), QFile::encodeName(name).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return {fd, dir.release(), name, folder + QLatin1Char('/') + name};
        if (errno != EEXIST)
            throw FileError(QStringLiteral("cannot create %1: %2").arg(name, errnoText(errno)));
    }
}

} // namespace kvr
