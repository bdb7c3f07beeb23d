#pragma once

#include <QString>

namespace kvr {

// The purpose of an SMS code. Registration is an SMS sign-in, so it asks
// for a `login` code.
enum class SmsSceneEnum { login, resetPassword };

// The scene code the cloud expects.
constexpr int smsSceneCode(SmsSceneEnum scene) { return scene == SmsSceneEnum::login ? 1 : 4; }

// "SmsSceneEnum.login", "SmsSceneEnum.resetPassword".
inline QString toString(SmsSceneEnum scene)
{
    return scene == SmsSceneEnum::login ? QStringLiteral("SmsSceneEnum.login")
                                        : QStringLiteral("SmsSceneEnum.resetPassword");
}

} // namespace kvr
