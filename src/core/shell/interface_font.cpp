#include "core/shell/interface_font.h"

#include "core/logging/logger.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>

namespace kvr {

namespace {

const char *const kInterfaceFaces[] = {":/assets/fonts/QingheduSansSC-Regular.otf",
                                       ":/assets/fonts/QingheduSansSC-Bold.otf", ":/assets/fonts/QingheduIcons.ttf"};

void registerInterfaceFaces()
{
    for (const char *path : kInterfaceFaces) {
        const QResource resource(QString::fromLatin1(path));
        // Stored uncompressed in the library: the font database reads the
        // face where it lies, and only the pages read become resident.
        const QByteArray data = resource.compressionAlgorithm() == QResource::NoCompression
            ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), resource.size())
            : resource.uncompressedData();
        if (data.isEmpty() || QFontDatabase::addApplicationFontFromData(data) < 0)
            Logger(QStringLiteral("font"))
                .warning(QStringLiteral("interface face %1 not loaded").arg(QLatin1String(path)));
    }
}

} // namespace

QStringList interfaceFontFamilies()
{
    return {QString::fromLatin1(kInterfaceFontFamily), QString::fromLatin1(kChineseFontFamily)};
}

void applyInterfaceFont()
{
    static bool applied = false;
    if (applied)
        return;
    applied = true;
    registerInterfaceFaces();
    // A text in the interface family (the window's controls) finds every
    // character the cut faces lack in the installed face, not in whichever
    // face the system would pick for the script.
    QFont::insertSubstitution(QString::fromLatin1(kInterfaceFontFamily), QString::fromLatin1(kChineseFontFamily));
    QFont::insertSubstitution(QString::fromLatin1(kIconFontFamily), QString::fromLatin1(kInstalledIconFontFamily));
    QFont font = QGuiApplication::font();
    QStringList families = font.families();
    if (families.isEmpty())
        families << font.family();
    for (const QString &family : interfaceFontFamilies()) {
        if (!families.contains(family))
            families << family;
    }
    font.setFamilies(families);
    QGuiApplication::setFont(font);
}

} // namespace kvr
