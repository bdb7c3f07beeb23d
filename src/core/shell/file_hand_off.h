#pragma once

#include <QString>

#include <optional>

namespace kvr {

// How the shell hands files and folders to the desktop. The platform layer
// provides it.
class FileHandOff {
public:
    virtual ~FileHandOff() = default;

    // Opens the file with its default application; false when that failed.
    virtual bool openFile(const QString &path) = 0;
    // Shows the folder, with the named file selected when a name is given.
    virtual void openFolder(const std::optional<QString> &fileName, const QString &folder) = 0;
};

} // namespace kvr
