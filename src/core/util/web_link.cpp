#include "core/util/web_link.h"

#include <QUrl>

namespace kvr {

bool WebLink::isWebLink(const QString &text)
{
    // The scheme in any case ("HTTPS://" is an https address); QUrl gives it in lower case.
    if (!text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return false;
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
        !url.host().isEmpty();
}

} // namespace kvr
