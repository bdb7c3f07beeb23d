/*
 * Completes a typed name from the offered one: with "Photo.JPG" offered, " cat " becomes
 * "cat.jpg", while "cat.png" stays as typed.
 */
#include "home/receive/receive_names.h"

#include "nearby/transfer/file_path_string_ext.h"

namespace kvr {

QString ReceiveNames::completeFileName(const QString &offeredName, const QString &typed)
{
    QString name = typed.trimmed();
    if (!name.contains(QLatin1Char('.')) && offeredName.contains(QLatin1Char('.')))
        name += QLatin1Char('.') + FilePathStringExt::extension(offeredName);
    return name;
}

} // namespace kvr
