#pragma once

#include <QFuture>
#include <QString>

namespace kvr {

class Container;

// A modal question with "不允许" (false) and "允许" (true) that a click
// outside does not close; a dialog closed any other way answers false.
QFuture<bool> showPermissionAlert(Container &c, const QString &title, const QString &content);

} // namespace kvr
