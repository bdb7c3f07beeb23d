#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace kvr {

// The keys of the object that is the value of `member` in the top-level JSON
// object `text`, in the order the text writes them (a repeated key counts at
// its first place). Empty when there is no such object. Meant for text that
// QJsonDocument has already accepted: it does not validate.
QStringList jsonMemberKeyOrder(QByteArrayView text, const QString &member);

} // namespace kvr
