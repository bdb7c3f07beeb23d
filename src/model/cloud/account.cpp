/*
 * Renders a token as one line of text, with fixed placeholders where its two secrets would stand.
 */
#include "model/cloud/account.h"

namespace kvr {

QString toString(const Token &token)
{
    return QStringLiteral("Token(userId: %1, accessToken: <hidden>, refreshToken: <hidden>, expiresTime: %2)")
        .arg(token.userId)
        .arg(token.expiresTime);
}

} // namespace kvr
