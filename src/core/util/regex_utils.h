#pragma once

#include <QString>

namespace kvr {

class RegexUtils {
public:
    // Whether the text contains, anywhere, a dotted-quad IPv4 address.
    static bool matches(const QString &text);
};

// The link pattern of the text preview.
class RegVal {
public:
    // Whether the whole text is a web address the preview may open.
    static bool hasMatch(const QString &text);
};

} // namespace kvr
