#pragma once

#include <QStringList>

namespace kvr {

// Pages and dialogs that buttons already open by name but whose screen does
// not exist yet. The navigator answers such a name with the "暂不可用" toast
// instead of opening nothing. Remove a name here when its QML file is added;
// the screen-name test fails while a name is both listed and present, or
// neither listed nor present.
inline const QStringList pendingPages{};

} // namespace kvr
