#include "home/receive/receive_names.h"

#include "nearby/transfer/file_path_string_ext.h"

#include <QUrl>

namespace kvr {

QString ReceiveNames::completeFileName(const QString &offeredName, const QString &typed)
{
    QString name = typed.trimmed();
    if (!name.contains(QLatin1Char('.')) && offeredName.contains(QLatin1Char('.')))
        name += QLatin1Char('.') + FilePathStringExt::extension(offeredName);
    return name;
}

bool ReceiveNames::isWebLink(const QString &text)
{
    if (!text.startsWith(QLatin1String("http://")) && !text.startsWith(QLatin1String("https://")))
        return false;
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
           && !url.host().isEmpty();
}

} // namespace kvr
