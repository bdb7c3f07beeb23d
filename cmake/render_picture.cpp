// Build tool: renders an SVG picture as Qt Quick's Image reads it at a square
// source size, into pixels the program shows without an image plugin.
//   kvr_render_picture <picture.svg> <out-file> <size>
// The file holds four 32-bit numbers (the SVG's own width and height, the
// rendered width and height), then the rendered pixels, premultiplied ARGB32
// row after row, all in the byte order of the machine that builds and runs it.

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstdint>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: kvr_render_picture <picture.svg> <out-file> <size>\n");
        return 2;
    }
    QImageReader reader(args.at(1));
    const QSize own = reader.size();
    const int size = args.at(3).toInt();
    // What Qt Quick asks of the reader for a square source size.
    reader.setScaledSize(QSize(size, size));
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || !own.isValid()) {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(args.at(1)), qPrintable(reader.errorString()));
        return 1;
    }
    QFile out(args.at(2));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args.at(2)));
        return 1;
    }
    const std::uint32_t header[4] = {std::uint32_t(own.width()), std::uint32_t(own.height()),
                                     std::uint32_t(image.width()), std::uint32_t(image.height())};
    out.write(reinterpret_cast<const char *>(header), sizeof header);
    for (int y = 0; y < image.height(); ++y)
        out.write(reinterpret_cast<const char *>(image.constScanLine(y)), qsizetype(image.width()) * 4);
    return out.error() == QFile::NoError ? 0 : 1;
}
