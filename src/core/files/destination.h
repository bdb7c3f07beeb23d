#pragma once

#include <QString>

namespace kvr {

class Container;

// The user's Downloads folder as the platform reports it; else HOME/Downloads
// when it exists, else HOME. Always with "/" separators.
QString getDefaultDestinationDirectory();

// The default receive folder computed once at start-up.
QString defaultDestination();
void setDefaultDestination(const QString &folder);

// The receive folder, asked afresh each time: the folder chosen in the
// settings, else the default receive folder.
QString getUserFileSaveDir(Container &container);

} // namespace kvr
