#pragma once

#include <QProcess>
#include <QString>

namespace kvr::test {

// Starts Xvfb in `xvfb` on a free display number (it tells the number
// through a pipe: -displayfd), with one screen of `screen` ("WxHxD"), no TCP
// listener and no reset when its last client goes. Returns the display's
// name (":N"), or an empty text when Xvfb did not start within 10 s.
QString startXvfb(QProcess &xvfb, const QString &screen);

} // namespace kvr::test
