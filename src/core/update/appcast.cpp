/*
 * Turns the XML of an update feed into a list of releases and picks the one to offer. The reader
 * walks the document once, filling one open item at a time; the choice then rests on system and
 * build number, while title and display version are only carried along.
 */
#include "core/update/appcast.h"

#include <QVersionNumber>
#include <QXmlStreamReader>

namespace kvr {

namespace {

// Names are matched by this namespace, so a feed may bind any prefix to it.
const QString sparkleNs = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

// An absent attribute leaves its field as it was, so values from child elements survive an
// enclosure that lacks them. Where both are present, the later one in the document wins.
void takeSparkleAttributes(const QXmlStreamAttributes &attributes, AppcastItem &item)
{
    if (attributes.hasAttribute(sparkleNs, QStringLiteral("version")))
        item.version = attributes.value(sparkleNs, QStringLiteral("version")).toString().trimmed();
    if (attributes.hasAttribute(sparkleNs, QStringLiteral("shortVersionString")))
        item.displayVersion = attributes.value(sparkleNs, QStringLiteral("shortVersionString")).toString().trimmed();
    if (attributes.hasAttribute(sparkleNs, QStringLiteral("os")))
        item.os = attributes.value(sparkleNs, QStringLiteral("os")).toString().trimmed();
}

} // namespace

QList<AppcastItem> parseAppcast(const QByteArray &xml)
{
    QList<AppcastItem> items;
    QXmlStreamReader reader(xml);
    // Empty outside an item, which keeps the channel's own title out of the releases.
    std::optional<AppcastItem> item;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const auto name = reader.name();
            const bool sparkle = reader.namespaceUri() == sparkleNs;
            if (!sparkle && name == QLatin1String("item")) {
                item = AppcastItem{};
            } else if (!item) {
                continue;
            } else if (!sparkle && name == QLatin1String("title")) {
                item->title = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            } else if (!sparkle && name == QLatin1String("enclosure")) {
                takeSparkleAttributes(reader.attributes(), *item);
            } else if (sparkle && name == QLatin1String("version")) {
                item->version = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            } else if (sparkle && name == QLatin1String("shortVersionString")) {
                item->displayVersion = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            } else if (sparkle && name == QLatin1String("os")) {
                item->os = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item") && item) {
            if (!item->version.isEmpty()) {
                if (item->displayVersion.isEmpty())
                    item->displayVersion = item->version;
                items.append(*item);
            }
            item.reset();
        }
    }
    // The loop also stops at malformed XML, so a feed cut off halfway throws here and the items
    // already gathered are dropped.
    if (reader.hasError())
        throw UpdateError(ErrorKind::badReply, QStringLiteral("The update feed is not valid XML: ") + reader.errorString());
    return items;
}

std::optional<AppcastItem> newerRelease(const QList<AppcastItem> &items, const QString &buildNumber)
{
    // Normalising drops trailing zeros, so "2.0" equals "2" and is not offered as newer.
    const QVersionNumber current = QVersionNumber::fromString(buildNumber).normalized();
    std::optional<AppcastItem> newest;
    // Starting from the installed build lets one comparison do both jobs: with build 12 and items
    // 9, 14 and 13, only 14 passes. Of equal versions the first stays.
    QVersionNumber newestVersion = current;
    for (const AppcastItem &item : items) {
        if (!item.os.isEmpty() && item.os.compare(QLatin1String("linux"), Qt::CaseInsensitive) != 0)
            continue;
        const QVersionNumber version = QVersionNumber::fromString(item.version).normalized();
        // Null for text that does not begin with a number, and also for "0", which normalises to
        // nothing.
        if (version.isNull())
            continue;
        if (QVersionNumber::compare(version, newestVersion) > 0) {
            newest = item;
            newestVersion = version;
        }
    }
    return newest;
}

} // namespace kvr
