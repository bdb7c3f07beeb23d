/*
 * Quotes text for desktop entries and shell commands, and writes or removes the files that hold
 * it. Failures are thrown as PlatformError, so a caller that returns normally knows the step was
 * done.
 */
#include "platform/linux/desktop_files.h"

#include "platform/linux/platform_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace kvr::desktop_files {

namespace {
void rejectControlCharacters(const QString &text)
{
    for (const QChar ch : text) {
        // A line break, for instance, would end the Exec line and turn the rest of the argument
        // into a new line of the entry.
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
            throw PlatformError(QStringLiteral("Text with control characters cannot be written to a desktop file"));
    }
}
} // namespace

QString execArgument(const QString &argument)
{
    rejectControlCharacters(argument);
    QString quoted;
    for (const QChar ch : argument) {
        // First of two escaping layers, the one for the quoted argument. It must come before the
        // doubling below, which also has to double the backslashes added here: a$b becomes a\$b
        // and then a\\$b, and a single backslash ends up as four.
        if (ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('$') || ch == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += ch;
    }
    // The value is read as a string first: a backslash is written doubled,
    // and a percent sign is not a field code.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString shellWord(const QString &word)
{
    QString quoted = word;
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

void write(const QString &path, const QByteArray &content, QFileDevice::Permissions permissions)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw PlatformError(QStringLiteral("Cannot create the folder %1").arg(folder));
    QSaveFile file(path);
    // The content goes to a temporary file that replaces the target at commit, so a failure before
    // that leaves an earlier file untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw PlatformError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    // Runs after the commit, when the new content is already in place, even if this step then
    // throws.
    if (!QFile::setPermissions(path, permissions))
        throw PlatformError(QStringLiteral("Cannot set the permissions of %1").arg(path));
}

void remove(const QString &path)
{
    QFile file(path);
    // A file that is already gone counts as success, so removing twice is fine.
    if (file.exists() && !file.remove())
        throw PlatformError(QStringLiteral("Cannot remove %1: %2").arg(path, file.errorString()));
}

QString dataHome() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }
QString configHome() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }

} // namespace kvr::desktop_files
