#pragma once

#include <QString>

namespace kvr {

// The user's Downloads folder as the platform reports it; else HOME/Downloads
// when it exists, else HOME. Always with "/" separators.
QString getDefaultDestinationDirectory();

// The default receive folder computed once at start-up.
QString defaultDestination();
void setDefaultDestination(const QString &folder);

} // namespace kvr
