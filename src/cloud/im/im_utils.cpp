#include "cloud/im/im_utils.h"

#include "core/crypto/md5_utils.h"

namespace kvr {

QString ImUtils::generateConversationKey(const QString &didA, const QString &didB)
{
    const QString all = QStringLiteral("all");
    if (didA == all || didB == all)
        return all;
    const bool inOrder = QString::compare(didA, didB, Qt::CaseSensitive) <= 0;
    const QString &first = inOrder ? didA : didB;
    const QString &second = inOrder ? didB : didA;
    return Md5Utils::generateMd5(first + QLatin1Char('|') + second);
}

} // namespace kvr
