/*
 * Judges how the running window looks, partly from the properties of its items and partly from the
 * pixels of a grabbed image. The checks return text instead of failing a test: lookProblems
 * gathers a line for each finding over the shown items, while snackBarProblem stops at its first.
 * Both take the window as it stands, so the caller must have brought it to the wanted state
 * before. The screenshot function is the one that changes something, the theme setting, and it
 * runs only when a folder is named in the environment.
 */
#include "support/screen_look.h"

#include "support/qml_app.h"

#include "core/settings/settings_notifier.h"

#include <QDir>
#include <QImage>
#include <QJSValue>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace kvr::test {

namespace {

// Relative luminance, 0 for black to 1 for white. Each channel is made linear before weighting,
// because stored values are not proportional to light: a channel of 0.5 counts as about 0.21.
double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Blocks of pictographs and dingbats that text fonts draw small or not at all.
bool isSymbol(char32_t c)
{
    return (c >= 0x2190 && c <= 0x21FF) || (c >= 0x2300 && c <= 0x23FF) || (c >= 0x25A0 && c <= 0x27BF) ||
        (c >= 0x2980 && c <= 0x29FF) || (c >= 0x2B00 && c <= 0x2BFF) || (c >= 0x1F300 && c <= 0x1FAFF);
}

bool isIconGlyph(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// A text of one or two symbols or angle quotes ("‹", "+", "×"): a stand-in
// for an icon. A lone dash or dot is a value ("-" for none), not an icon.
bool isStandInIcon(const QString &text)
{
    // The size counts UTF-16 units, so a character outside the basic plane already fills both
    // places. Every character must pass: "+" does, "+1" fails on the digit.
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 2)
        return false;
    for (const QChar c : t) {
        switch (c.category()) {
        case QChar::Symbol_Math:
        case QChar::Symbol_Other:
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote: break;
        default: return false;
        }
    }
    return true;
}

QString describe(const QQuickItem *item)
{
    const QString name = item->objectName();
    return name.isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : name;
}

QRect sceneRect(const QQuickItem *item, qreal scale)
{
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRect(QPoint(int(std::floor(r.left() * scale)), int(std::floor(r.top() * scale))),
                 QPoint(int(std::ceil(r.right() * scale)) - 1, int(std::ceil(r.bottom() * scale)) - 1));
}

} // namespace

// The order of the colours does not matter. The 0.05 keeps the divisor above zero: white and black
// give 1.05 / 0.05 = 21, equal colours give 1.
double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QStringList lookProblems(const QmlApp &app)
{
    QStringList problems;
    const QImage shot = app.window()->grabWindow();
    // Items are measured in logical units and the image in device pixels; this factor converts
    // between them.
    const qreal scale = shot.devicePixelRatio();
    for (QQuickItem *item : app.shownItems()) {
        const QVariant textValue = item->property("text");
        if (textValue.typeId() == QMetaType::QString) {
            const QString text = textValue.toString();
            // Whole code points are needed, since many pictographs take two UTF-16 units and would
            // not match a range unit by unit.
            const QList<uint> points = text.toUcs4();
            const bool symbol = std::any_of(points.cbegin(), points.cend(), [](uint c) { return isSymbol(c); });
            const bool glyph = std::any_of(points.cbegin(), points.cend(), [](uint c) { return isIconGlyph(c); });
            if (symbol || (!glyph && isStandInIcon(text)))
                problems << QStringLiteral("%1 draws the symbol \"%2\" as an icon").arg(describe(item), text);
            if (glyph) {
                const QString family =
                    item->property("fontInfo").value<QJSValue>().property(QStringLiteral("family")).toString();
                if (family != QLatin1String("Qinghedu Icons"))
                    problems << QStringLiteral("%1 draws an icon glyph in the font \"%2\"").arg(describe(item), family);
            }
        }
        if ((item->inherits("QQuickCheckBox") || item->inherits("QQuickRadioButton")) && item->isEnabled()) {
            auto *indicator = item->property("indicator").value<QQuickItem *>();
            if (!indicator)
                continue;
            if (std::min(indicator->width(), indicator->height()) < 18) {
                problems << QStringLiteral("%1 is %2 × %3 pixels")
                                .arg(describe(item))
                                .arg(indicator->width())
                                .arg(indicator->height());
                // One finding per control is enough: a box that is too small is not also measured
                // for contrast.
                continue;
            }
            const QRect box = sceneRect(indicator, scale);
            // A point three logical pixels left of the box, at mid height, stands for the
            // background. If it or part of the box lies outside the image, the contrast is not
            // judged.
            const QPoint beside(box.left() - int(3 * scale), box.center().y());
            if (!shot.rect().contains(box) || !shot.rect().contains(beside))
                continue;
            const QColor behind = shot.pixelColor(beside);
            // The strongest pixel decides, so a thin outline is enough even when the inside has
            // the background's colour. 1 is the lowest possible ratio.
            double best = 1;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x)
                    best = std::max(best, contrastRatio(shot.pixelColor(x, y), behind));
            }
            if (best < 3)
                problems << QStringLiteral("%1 stands out from its background only %2:1")
                                .arg(describe(item))
                                .arg(best, 0, 'f', 2);
        }
    }
    return problems;
}

QString snackBarProblem(const QmlApp &app)
{
    QQuickItem *box = app.item(QStringLiteral("snackBarBox"));
    QQuickItem *label = app.item(QStringLiteral("snackBarText"));
    QQuickItem *close = app.item(QStringLiteral("snackBarClose"));
    if (!box || !label || !close)
        return QStringLiteral("no snack bar is shown");
    const QRectF boxRect = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
    // The size of the drawn text is used, not the label's own size, because text can run past the
    // item that holds it.
    const QPointF textTopLeft = label->mapToScene(QPointF(0, 0));
    const QRectF textRect(textTopLeft,
                          QSizeF(label->property("contentWidth").toReal(), label->property("contentHeight").toReal()));
    const QRectF closeRect = close->mapRectToScene(QRectF(0, 0, close->width(), close->height()));
    if (!boxRect.contains(textRect))
        return QStringLiteral("the text (%1, %2 %3 × %4) leaves its box (%5, %6 %7 × %8)")
            .arg(textRect.x())
            .arg(textRect.y())
            .arg(textRect.width())
            .arg(textRect.height())
            .arg(boxRect.x())
            .arg(boxRect.y())
            .arg(boxRect.width())
            .arg(boxRect.height());
    if (textRect.intersects(closeRect))
        return QStringLiteral("the close button covers the text");
    // Half a unit is allowed for rounding: a text 200.4 wide passes in a label 200 wide.
    if (label->property("contentWidth").toReal() > label->width() + 0.5)
        return QStringLiteral("the text is wider than its place");
    // This compares the colours the two items declare, not pixels, so the smoothed edges of
    // letters do not lower the result.
    const double contrast =
        contrastRatio(label->property("color").value<QColor>(), box->property("color").value<QColor>());
    if (contrast < 4.5)
        return QStringLiteral("the text reads against its box only %1:1").arg(contrast, 0, 'f', 2);
    if (!app.window()
             ->contentItem()
             ->mapRectToScene(QRectF(0, 0, app.window()->width(), app.window()->height()))
             .contains(boxRect))
        return QStringLiteral("the box leaves the window");
    return {};
}

void shootInBothThemes(QmlApp &app, const QString &name)
{
    const QString dir = qEnvironmentVariable("KVR_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    auto &settings = app.container().read(settingsProvider);
    for (const auto &[mode, suffix] :
         {std::pair{ThemeMode::light, "-light.png"}, std::pair{ThemeMode::dark, "-dark.png"}}) {
        settings.setTheme(mode);
        // The wait runs the event loop, which lets the window take up and draw the new theme
        // before it is grabbed.
        QTest::qWait(400);
        app.window()->grabWindow().save(dir + QLatin1Char('/') + name + QLatin1String(suffix));
    }
    // Light is set whatever the theme was before the call, and given time to show, so later steps
    // start from a known look.
    settings.setTheme(ThemeMode::light);
    QTest::qWait(300);
}

} // namespace kvr::test
