#pragma once

#include <QString>

namespace kvr {

class Md5Utils {
public:
    // The MD5 digest of the text's UTF-8 bytes as 32 lower-case hex digits.
    static QString generateMd5(const QString &text);
};

} // namespace kvr
