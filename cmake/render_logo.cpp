// Build tool: renders the logo SVG into the PNG sizes the program ships.
//   kvr_render_logo <logo.svg> <out-dir> <size>...   → <out-dir>/logo-<size>.png

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char **argv)
{
    // Set before QGuiApplication is constructed, because the platform is chosen there; offscreen
    // lets the tool run on a build machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name counts as an argument, so four entries mean the SVG, the folder and
    // at least one size.
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: kvr_render_logo <logo.svg> <out-dir> <size>...\n");
        return 2;
    }
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    for (int i = 3; i < args.size(); ++i) {
        // Text that is no number gives 0, hence a null image, and the save below fails with exit
        // code 1.
        const int size = args.at(i).toInt();
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, which would show wherever the logo draws
        // nothing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        const QString out = QStringLiteral("%1/logo-%2.png").arg(args.at(2)).arg(size);
        if (!image.save(out)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
            return 1;
        }
    }
    return 0;
}
