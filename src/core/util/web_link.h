#pragma once

#include <QString>

namespace kvr {

// The one rule for handing a text to the browser.
class WebLink {
public:
    WebLink() = delete;

    // Whether the text may be opened in the browser: it starts with "http://"
    // or "https://" (case-sensitive) and, without its surrounding white space,
    // is a strict http(s) URL with a host.
    static bool isWebLink(const QString &text);
};

} // namespace kvr
