#pragma once

#include <QByteArray>
#include <QStringView>

namespace kvr {

// Appends `text` as a JSON string, byte for byte as QJsonDocument writes it
// (UTF-8; quotes, backslashes and control characters escaped). Writing the
// text of many values this way skips building a QJsonObject first.
void appendJsonString(QByteArray &out, QStringView text);

} // namespace kvr
