#pragma once

#include <QString>

namespace kvr {

class ImUtils {
public:
    // The key of the conversation between two devices: "all" when either id
    // is "all", else the MD5 of the two ids sorted by code units and joined
    // with "|", so the order of the arguments does not matter.
    static QString generateConversationKey(const QString &didA, const QString &didB);
    // The data decoded from Base64 and then strictly from UTF-8; the data
    // unchanged when either decoding fails.
    static QString getNoneBase64Data(const QString &data);
};

} // namespace kvr
