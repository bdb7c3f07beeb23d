#include "nearby/transfer/saving_path.h"

#include "core/files/file_error.h"
#include "core/logging/logger.h"
#include "core/util/app_paths.h"
#include "nearby/transfer/file_path_string_ext.h"

#include <QDir>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <atomic>
#include <optional>
#include <thread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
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

int encodedSize(QStringView text) { return int(text.toUtf8().size()); }

// The longest start of `text` that takes at most maxBytes, cut between two
// characters as a reader sees them (a letter with its accents stays whole).
QString shortened(const QString &text, int maxBytes)
{
    if (encodedSize(text) <= maxBytes)
        return text;
    const QStringView view(text);
    qsizetype cut = 0;
    int bytes = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        bytes += encodedSize(view.sliced(cut, next - cut));
        if (bytes > maxBytes)
            break;
        cut = next;
    }
    if (cut > 0)
        return text.left(cut);
    // One cluster longer than the whole room: cut it between code points.
    bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        bytes += encodedSize(view.sliced(i, length));
        if (bytes > maxBytes)
            break;
        i += length;
        cut = i;
    }
    return text.left(cut);
}

// An extension longer than this is not one worth keeping whole.
constexpr int kMaxExtensionBytes = 32;

// The file name in at most maxBytes: the stem gives way, the extension stays.
QString fittedFileName(const QString &name, int maxBytes)
{
    if (encodedSize(name) <= maxBytes)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const int extensionBytes = encodedSize(extension);
    if (extension.isEmpty() || extensionBytes > kMaxExtensionBytes)
        return shortened(name, maxBytes);
    return shortened(name.left(dot), maxBytes - extensionBytes) + extension;
}

// Temporary names: hidden, recognisable, and marked with the run that made
// them and with a tag only this installation can make (a keyed hash of the
// run's id), so that a later run removes what a killed one left, no run ever
// removes a file another upload of its own is writing, and no file that came
// from elsewhere is ever taken for one.
const QString kTempPrefix = QStringLiteral(".qinghedu-part-");

const QRegularExpression &tempNamePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.qinghedu-part-([0-9a-f]{16})([0-9a-f]{16})-[0-9]+$"));
    return pattern;
}

// The installation's key for the tags: random bytes kept owner-only in the
// application-support folder, made by the first run that needs them. When it
// cannot be read or kept, this run's key is its own: its leftovers then stay.
QByteArray readOrMakeTagKey()
{
    const QString path = AppPaths::appSupportDir() + QStringLiteral("/part-files.key");
    const QByteArray name = QFile::encodeName(path);
    const auto read = [&]() -> QByteArray {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray key = file.read(64);
        return key.size() >= 32 ? key : QByteArray();
    };
    if (QByteArray key = read(); !key.isEmpty())
        return key;
    QByteArray fresh(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(fresh.data()), fresh.size() / 4);
    // Written under a name of its own, then linked: two runs starting at once
    // both end with the one key that got the name.
    const QByteArray draft = name + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    const int fd = ::open(draft.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const bool written = ::write(fd, fresh.constData(), size_t(fresh.size())) == fresh.size() && ::fsync(fd) == 0;
        ::close(fd);
        if (written)
            ::link(draft.constData(), name.constData());
        ::unlink(draft.constData());
    }
    if (QByteArray key = read(); !key.isEmpty())
        return key;
    log.warning(QStringLiteral("Could not keep the key of unfinished received files: this run's leftovers will stay"));
    return fresh;
}

const QByteArray &tagKey()
{
    static const QByteArray key = readOrMakeTagKey();
    return key;
}

QString tagOf(const QString &runId)
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(runId.toLatin1(), tagKey(), QCryptographicHash::Sha256).toHex().left(16));
}

const QString &runId()
{
    static const QString id =
        QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    return id;
}

QString nextTempName()
{
    static const QString runTag = runId() + tagOf(runId());
    static std::atomic<quint64> counter{0};
    return kTempPrefix + runTag + QLatin1Char('-') + QString::number(++counter);
}

// The run that made a temporary name of this installation; nothing for any
// other name.
std::optional<QString> tempNameRun(const QString &name)
{
    if (!name.startsWith(kTempPrefix))
        return std::nullopt;
    const auto match = tempNamePattern().match(name);
    if (!match.hasMatch() || match.captured(2) != tagOf(match.captured(1)))
        return std::nullopt;
    return match.captured(1);
}

// Renames inside one folder unless `to` exists; answers 0 or the errno.
int renameWithoutReplacing(int folderFd, const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(folderFd, from.constData(), folderFd, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // A file system without that kind of rename: the name is taken first by
    // an empty file of our own, which the rename then replaces.
    const int placeholder =
        ::openat(folderFd, to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (placeholder < 0)
        return errno;
    ::close(placeholder);
    if (::renameat(folderFd, from.constData(), folderFd, to.constData()) == 0)
        return 0;
    const int error = errno;
    ::unlinkat(folderFd, to.constData(), 0);
    return error;
}

// Walks one folder (its descriptor taken over) and those below it, as deep
// as received files go.
int removeLeftoversIn(int folderFd, int depth)
{
    DIR *dir = ::fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return 0;
    }
    int removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        struct stat st;
        if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth >= kMaxFolderDepth)
                continue;
            const int sub = ::openat(folderFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                removed += removeLeftoversIn(sub, depth + 1);
            continue;
        }
        if (!S_ISREG(st.st_mode) || !raw.startsWith(".qinghedu-part-"))
            continue;
        const auto run = tempNameRun(QFile::decodeName(raw));
        if (!run || *run == runId())
            continue;
        if (::unlinkat(folderFd, entry->d_name, 0) == 0)
            ++removed;
        else
            log.warning(QStringLiteral("Could not delete file"), errnoText(errno));
    }
    ::closedir(dir);
    return removed;
}

} // namespace

SavingPath savingPathOf(const QString &desiredName)
{
    if (hasControlCharacter(desiredName))
        throw FileError(ErrorKind::badName, QStringLiteral("the file name holds a control character"));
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
        throw FileError(ErrorKind::badName, QStringLiteral("the file name is empty"));
    SavingPath path;
    path.fileName = parts.takeLast();
    if (parts.size() > kMaxFolderDepth) {
        log.warning(QStringLiteral("Dropped %1 folders of a name more than %2 folders deep")
                        .arg(parts.size() - kMaxFolderDepth)
                        .arg(kMaxFolderDepth));
        parts.resize(kMaxFolderDepth);
    }
    for (QString &folder : parts)
        folder = shortened(folder, kMaxNameBytes);
    path.folders = parts;
    return path;
}

QString savedName(const QString &desiredName, const QString &savedPath)
{
    const QString fileName = QFileInfo(savedPath).fileName();
    try {
        const QStringList folders = savingPathOf(desiredName).folders;
        return folders.isEmpty() ? fileName : folders.join(QLatin1Char('/')) + QLatin1Char('/') + fileName;
    } catch (const FileError &) {
        return fileName; // not from a desired name; the file's own name is all there is
    }
}

QString candidateName(const QString &offeredName, int n)
{
    // A received name never looks like one of our temporary files.
    const QString fileName = offeredName.startsWith(kTempPrefix) ? QLatin1Char('_') + offeredName : offeredName;
    const int countBytes = n <= 1 ? 0 : encodedSize(QString(QLatin1Char('-') + QString::number(n)));
    for (int budget = kMaxNameBytes - countBytes;; --budget) {
        const QString fitted = fittedFileName(fileName, budget);
        const QString name = n <= 1 ? fitted : FilePathStringExt::withCount(fitted, n);
        // Lower-casing the extension may lengthen it: then a little shorter.
        if (encodedSize(name) <= kMaxNameBytes || budget <= 1)
            return name;
    }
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
            const FileError error(QStringLiteral("cannot create folder %1").arg(root), errno);
            log.warning(QStringLiteral("创建目录失败：") + root);
            throw error;
        }
        dir.reset(::open(rootName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (dir.get() < 0)
        throw FileError(QStringLiteral("cannot open folder %1").arg(root), errno);

    // Each sub-folder is entered relative to its parent and never through a
    // link, so nothing placed in the receive folder can lead out of it.
    for (const QString &part : path.folders) {
        const QByteArray name = QFile::encodeName(part);
        if (::mkdirat(dir.get(), name.constData(), 0777) != 0 && errno != EEXIST) {
            const FileError error(QStringLiteral("cannot create folder %1").arg(part), errno);
            log.warning(QStringLiteral("创建目录失败：") + error.message());
            throw error;
        }
        const int next = ::openat(dir.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            throw FileError(QStringLiteral("cannot enter folder %1").arg(part), errno);
        dir.reset(next);
    }

    // The first name free now; naming the file at its end starts there.
    int firstCount = 1;
    for (struct stat st;; ++firstCount) {
        const QByteArray name = QFile::encodeName(candidateName(path.fileName, firstCount));
        if (::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            break;
    }

    for (;;) {
        const QString tempName = nextTempName();
        const int fd = ::openat(dir.get(), QFile::encodeName(tempName).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return {fd, dir.release(), tempName, folder, path.fileName, firstCount};
        if (errno != EEXIST)
            throw FileError(QStringLiteral("cannot create a file in %1").arg(folder), errno);
    }
}

QString nameReceivedFile(int folderFd, const QString &tempName, const QString &fileName, int firstCount)
{
    const QByteArray from = QFile::encodeName(tempName);
    for (int n = std::max(firstCount, 1);; ++n) {
        const QString name = candidateName(fileName, n);
        const int error = renameWithoutReplacing(folderFd, from, QFile::encodeName(name));
        if (error == 0)
            return name;
        if (error != EEXIST)
            throw FileError(QStringLiteral("cannot name the file %1").arg(name), error);
    }
}

bool isReceivingTempName(const QString &name) { return tempNameRun(name).has_value(); }

int removeReceiveLeftovers(const QString &folder)
{
    const int root = ::open(QFile::encodeName(QDir::cleanPath(folder)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return 0;
    const int removed = removeLeftoversIn(root, 0);
    if (removed > 0)
        log.info(QStringLiteral("Removed %1 unfinished received files in %2").arg(removed).arg(folder));
    return removed;
}

void removeReceiveLeftoversInBackground(const QString &folder)
{
    std::thread([folder] { removeReceiveLeftovers(folder); }).detach();
}

} // namespace kvr
