#pragma once

#include <QString>

#include <optional>

namespace kvr {

// Reads the system and the browser from a User-Agent header by plain,
// case-sensitive substring tests; the first test that matches decides.
class UserAgentAnalyzer {
public:
    static std::optional<QString> getOS(const QString &userAgent);
    static std::optional<QString> getBrowser(const QString &userAgent);
    // "Chrome (Windows)", or whichever of the two was found, or "Unknown".
    static QString deviceInfo(const QString &userAgent);
};

} // namespace kvr
