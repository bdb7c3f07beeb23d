#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kvr {

// The two entries this program adds to the file managers' context menus. Each
// runs this executable with the entry's key and the selected paths
// (`qinghedu add_to_kvr <path>...`), which hands them to the running instance.
// Written per user: a Nautilus script, a Nemo action and a KDE service menu.
class SystemContextMenus {
public:
    struct Entry {
        const char *key;
        const char *title;
    };
    static constexpr Entry kAddToKvr{"add_to_kvr", "添加到青禾渡"};
    static constexpr Entry kAddToKvrAndOpen{"add_to_kvr_and_open", "添加并打开青禾渡"};

    // Adds both entries; false (logged) on failure.
    static bool registerMenus();
    // Removes both entries; false (logged) on failure.
    static bool unregisterMenus();

    // One entry's files for every supported file manager. Throw PlatformError.
    static void install(const QString &key, const QString &title, const QString &executable);
    static void remove(const QString &key);

    // The files an entry consists of (for the key, and the title for the
    // Nautilus script, whose file name is its menu label).
    static QStringList entryFiles(const QString &key, const QString &title);
};

// The helper sub-commands that `main` carries out before anything else:
//   register_context_menu <key> <title>
//   unregister_context_menu <key>
//   add_to_kvr <path>...  /  add_to_kvr_and_open <path>...
// Answers the process's exit code (0 done, 1 failed), or nothing when the
// arguments are no helper sub-command.
std::optional<int> runHelperSubCommand(const QStringList &args);
// Whether the arguments are one of those sub-commands (their own arguments
// follow, and are no options of the program).
bool isHelperSubCommand(const QStringList &args);

} // namespace kvr
