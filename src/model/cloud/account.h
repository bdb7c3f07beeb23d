#pragma once

#include "model/record/record.h"

namespace kvr {

// The signed-in account's profile.
struct Account {
    QString nickname;
    QString avatar;
    QString mobile;
    qint64 point = 0; // transfer-points balance

    bool operator==(const Account &) const = default;
};
KVR_RECORD(Account, (nickname, avatar, mobile, point))

// The cloud sign-in token.
struct Token {
    qint64 userId = 0;
    QString accessToken;
    QString refreshToken;
    qint64 expiresTime = 0; // milliseconds since the epoch

    bool operator==(const Token &) const = default;
};
KVR_RECORD(Token, (userId, accessToken, refreshToken, expiresTime))

// The printed form of a token never shows its secrets.
QString toString(const Token &token);

} // namespace kvr
