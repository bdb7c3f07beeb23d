#pragma once

#include "model/error.h"
#include "model/record/record.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace kvr {

// A feed that cannot be fetched or read.
class UpdateError : public Error {
public:
    using Error::Error;
};

// One release of an appcast feed: `version` is its build number
// (sparkle:version), `displayVersion` the version people read
// (sparkle:shortVersionString, else the build number).
struct AppcastItem {
    QString title;
    QString version;
    QString displayVersion;
    QString os;
    bool operator==(const AppcastItem &) const = default;
};
KVR_RECORD(AppcastItem, (title, version, displayVersion, os))

// The releases of an appcast (RSS 2.0 with the Sparkle namespace). Each
// field may sit on the <item> or on its <enclosure>. Items without a version
// are left out. Throws UpdateError when the XML is malformed.
QList<AppcastItem> parseAppcast(const QByteArray &xml);

// The newest release for this operating system (items for another system
// are skipped) whose build number is above `buildNumber`, if any. Build
// numbers compare as version numbers ("12" > "9", "1.10" > "1.9").
std::optional<AppcastItem> newerRelease(const QList<AppcastItem> &items, const QString &buildNumber);

} // namespace kvr
