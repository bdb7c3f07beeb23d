#pragma once

#include <QFuture>
#include <QString>

namespace kvr {

class Container;

// A modal question with "不允许" (false) and "允许" (true) that a click
// outside does not close; a dialog closed any other way answers false.
// `dialogId`, when given, receives the dialog's navigator id, with which the
// asker may take the question back (Navigator::withdrawDialog).
QFuture<bool> showPermissionAlert(Container &c, const QString &title, const QString &content, int *dialogId = nullptr);

} // namespace kvr
