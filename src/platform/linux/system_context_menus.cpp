/*
 * Installs and removes file-manager menu entries as files below the data directory, and runs the
 * sub-commands of the helper process. install() writes one file each for Nautilus, Nemo and KDE,
 * which start the given executable with the entry's key followed by the selected files. In that
 * new process runHelperSubCommand() recognises a built-in key and sends the paths to the running
 * instance over D-Bus. registerMenus() and unregisterMenus() handle the two built-in entries and
 * turn exceptions into a logged false.
 */
#include "platform/linux/system_context_menus.h"

#include "core/logging/logger.h"
#include "platform/linux/desktop_files.h"
#include "platform/linux/platform_error.h"
#include "platform/linux/shortcut_menu_bridge.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace kvr {

namespace {

const Logger log("SystemContextMenus");

const QString kRegister = QStringLiteral("register_context_menu");
const QString kUnregister = QStringLiteral("unregister_context_menu");

// The key becomes part of file names and stands unquoted in the script and the Exec lines, hence
// the narrow character set. "Add-1" is refused for its capital letter and its hyphen.
void checkKey(const QString &key)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_]{1,64}$"));
    if (!pattern.match(key).hasMatch())
        throw PlatformError(QStringLiteral("Invalid context-menu key: %1").arg(key));
}

// The title is used as a file name and as the value of a Name line. A slash would point into
// another directory, and a leading dot would hide the script.
void checkTitle(const QString &title)
{
    if (title.trimmed().isEmpty() || title.contains(QLatin1Char('/')) || title.startsWith(QLatin1Char('.')))
        throw PlatformError(QStringLiteral("Invalid context-menu title"));
    // A line break in the title would end the Name line and start a new one in the entry file.
    for (const QChar ch : title) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
            throw PlatformError(QStringLiteral("Invalid context-menu title"));
    }
}

// Nautilus shows a script under its file name, so the title itself has to be the name.
QString nautilusScript(const QString &title)
{
    return desktop_files::dataHome() + QStringLiteral("/nautilus/scripts/") + title;
}
QString nemoAction(const QString &key)
{
    return desktop_files::dataHome() + QStringLiteral("/nemo/actions/qinghedu_%1.nemo_action").arg(key);
}
QString kdeServiceMenu(const QString &key)
{
    return desktop_files::dataHome() + QStringLiteral("/kio/servicemenus/qinghedu_%1.desktop").arg(key);
}

// The entries are started later from other directories, so they need an absolute path; symbolic
// links are resolved as well. Needs the application object, and gives an empty string if the file
// no longer exists.
QString resolvedExecutable() { return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath(); }

// Mode 0755: the owner may write, everybody may read and run.
constexpr auto kExecutable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

} // namespace

QStringList SystemContextMenus::entryFiles(const QString &key, const QString &title)
{
    // Has to name the same three paths that install() writes.
    return {nautilusScript(title), nemoAction(key), kdeServiceMenu(key)};
}

// Both checks come before the first write, so a bad key or title leaves no files behind. The key
// serves three purposes: it names the files, identifies the KDE action and is the first argument
// of the started program.
void SystemContextMenus::install(const QString &key, const QString &title, const QString &executable)
{
    checkKey(key);
    checkTitle(title);
    // Exec lines and shell scripts have different quoting rules, so the path is quoted once for
    // each: this form is for Nemo and KDE, shellWord() for the Nautilus script.
    const QString exec = desktop_files::execArgument(executable);

    // Nautilus runs a script with the selected files as its arguments.
    desktop_files::write(
        nautilusScript(title),
        QStringLiteral("#!/bin/sh\nexec %1 %2 \"$@\"\n").arg(desktop_files::shellWord(executable), key).toUtf8(),
        kExecutable);
    // All texts go into a single arg() call, which replaces in one pass. A title containing "%2"
    // stays as it is, while chained calls would put the next text into it.
    desktop_files::write(nemoAction(key),
                         QStringLiteral("[Nemo Action]\n"
                                        "Name=%1\n"
                                        "Comment=%1\n"
                                        "Exec=%2 %3 %F\n"
                                        "Icon-Name=qinghedu\n"
                                        "Selection=notnone\n"
                                        "Extensions=any;\n")
                             .arg(title, exec, key)
                             .toUtf8());
    // KDE only runs service menus that are marked executable.
    desktop_files::write(kdeServiceMenu(key),
                         QStringLiteral("[Desktop Entry]\n"
                                        "Type=Service\n"
                                        "MimeType=all/all;\n"
                                        "Actions=%1;\n"
                                        "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                                        "X-KDE-Priority=TopLevel\n"
                                        "\n"
                                        "[Desktop Action %1]\n"
                                        "Name=%2\n"
                                        "Icon=qinghedu\n"
                                        "Exec=%3 %1 %F\n")
                             .arg(key, title, exec)
                             .toUtf8(),
                         kExecutable);
}

void SystemContextMenus::remove(const QString &key)
{
    checkKey(key);
    // The Nautilus script is named after the title, which the caller does not pass, so it is
    // looked up among the built-in entries by key.
    for (const Entry &entry : {kAddToKvr, kAddToKvrAndOpen}) {
        if (key == QLatin1String(entry.key))
            desktop_files::remove(nautilusScript(QString::fromUtf8(entry.title)));
    }
    desktop_files::remove(nemoAction(key));
    desktop_files::remove(kdeServiceMenu(key));
}

// Stops at the first exception: if the second entry fails, the first one stays installed and the
// result is false.
bool SystemContextMenus::registerMenus()
{
    try {
        const QString executable = resolvedExecutable();
        log.info(QStringLiteral("executable: ") + executable);
        for (const Entry &entry : {kAddToKvr, kAddToKvrAndOpen})
            install(QString::fromLatin1(entry.key), QString::fromUtf8(entry.title), executable);
        log.info(QStringLiteral("register system context menu success"));
        return true;
    } catch (const std::exception &e) {
        log.info(QStringLiteral("register system context menu error: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// As with registering, an exception on the first entry leaves the second untouched.
bool SystemContextMenus::unregisterMenus()
{
    try {
        for (const Entry &entry : {kAddToKvr, kAddToKvrAndOpen})
            remove(QString::fromLatin1(entry.key));
        log.info(QStringLiteral("unregister system context menu success"));
        return true;
    } catch (const std::exception &e) {
        log.info(QStringLiteral("unregister system context menu error: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Expects the arguments without the program name. The entry keys count as commands because the
// installed files pass the key as the first argument.
bool isHelperSubCommand(const QStringList &args)
{
    if (args.isEmpty())
        return false;
    const QString &command = args.first();
    return command == kRegister || command == kUnregister ||
        command == QLatin1String(SystemContextMenus::kAddToKvr.key) ||
        command == QLatin1String(SystemContextMenus::kAddToKvrAndOpen.key);
}

// No value means that the arguments are not a sub-command and the program should start normally;
// otherwise the value is the exit code, 0 for success and 1 for an error.
std::optional<int> runHelperSubCommand(const QStringList &args)
{
    if (!isHelperSubCommand(args))
        return std::nullopt;
    const QString command = args.first();
    // Runs before the log file is opened: errors go to the console only.
    try {
        if (command == kRegister) {
            // The size includes the command itself: command, key and title make 3. A title with
            // spaces has to arrive as one argument.
            if (args.size() != 3)
                throw PlatformError(QStringLiteral("usage: register_context_menu <key> <title>"));
            SystemContextMenus::install(args[1], args[2], resolvedExecutable());
        } else if (command == kUnregister) {
            if (args.size() != 2)
                throw PlatformError(QStringLiteral("usage: unregister_context_menu <key>"));
            SystemContextMenus::remove(args[1]);
        } else {
            QStringList paths;
            // The running instance has its own working directory and refuses relative paths, so
            // they are completed here: "a.txt" started in /home/u becomes /home/u/a.txt.
            for (const QString &path : args.mid(1))
                paths << QFileInfo(path).absoluteFilePath();
            if (paths.isEmpty())
                throw PlatformError(QStringLiteral("usage: %1 <path>...").arg(command));
            // Throws when no instance answers, which ends in the message and exit code 1 below.
            ShortcutMenuBridge::sendToRunningInstance(QDBusConnection::sessionBus(), command, paths);
        }
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "青禾渡: %s\n", e.what());
        return 1;
    }
}

} // namespace kvr
