#pragma once

#include <QString>

namespace kvr {

// Start at login: an XDG autostart entry (~/.config/autostart/qinghedu.desktop)
// that runs this executable with the single argument "autostart".
class AutoStart {
public:
    static constexpr const char *kArgument = "autostart";

    // Writes the entry with the running executable when `enable`, else removes
    // it. Answers false (and logs) when that fails.
    static bool initAutoStart(bool enable);
    // Whether the entry exists.
    static bool isEnabled();

    static QString entryPath();
    // The entry for this application name and executable.
    static QByteArray entryText(const QString &appName, const QString &executable);
};

} // namespace kvr
