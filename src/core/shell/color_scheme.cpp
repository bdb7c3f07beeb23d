/*
 * Derives the colour roles of a light or dark scheme from one seed colour. fromSeed measures the
 * seed's hue and chroma, sets up five palettes from them and a fixed one for errors, then picks a
 * tone for each role; TonalPalette::tone has Hct compute the colour. alphaBlend stands apart and
 * lays one colour over another.
 */
#include "core/shell/color_scheme.h"

#include "core/shell/hct.h"

#include <algorithm>
#include <cmath>

namespace kvr {

QRgb TonalPalette::tone(int tone) const { return Hct::toArgb(m_hue, m_chroma, tone); }

ColorScheme ColorScheme::fromSeed(QRgb seed, bool dark)
{
    const Hct hct = Hct::fromArgb(seed);
    // A dull seed is raised to chroma 48 so that primary stays colourful; a livelier one keeps its
    // own chroma.
    const TonalPalette a1(hct.hue, std::max(48.0, hct.chroma));
    const TonalPalette a2(hct.hue, 16.0);
    // The sum may pass 360; Hct::toArgb wraps it, so 330 + 60 ends at 30.
    const TonalPalette a3(hct.hue + 60.0, 24.0);
    const TonalPalette n1(hct.hue, 4.0);
    const TonalPalette n2(hct.hue, 8.0);
    const TonalPalette err(25.0, 84.0);

    // The roles have no default values, so both branches must assign the same set of them.
    ColorScheme s;
    s.dark = dark;
    if (!dark) {
        // Tone runs from 0 (black) to 100 (white). A role and its "on" partner lie far apart, here
        // 40 and 100, to keep text readable.
        s.primary = a1.tone(40), s.onPrimary = a1.tone(100);
        s.primaryContainer = a1.tone(90), s.onPrimaryContainer = a1.tone(10);
        s.secondary = a2.tone(40), s.onSecondary = a2.tone(100);
        s.secondaryContainer = a2.tone(90), s.onSecondaryContainer = a2.tone(10);
        s.tertiary = a3.tone(40), s.onTertiary = a3.tone(100);
        s.tertiaryContainer = a3.tone(90), s.onTertiaryContainer = a3.tone(10);
        s.error = err.tone(40), s.onError = err.tone(100);
        s.errorContainer = err.tone(90), s.onErrorContainer = err.tone(10);
        s.background = n1.tone(99), s.onBackground = n1.tone(10);
        s.surface = n1.tone(99), s.onSurface = n1.tone(10);
        s.surfaceVariant = n2.tone(90), s.onSurfaceVariant = n2.tone(30);
        s.outline = n2.tone(50), s.outlineVariant = n2.tone(80);
        s.inverseSurface = n1.tone(20), s.onInverseSurface = n1.tone(95);
        s.inversePrimary = a1.tone(80);
    } else {
        s.primary = a1.tone(80), s.onPrimary = a1.tone(20);
        s.primaryContainer = a1.tone(30), s.onPrimaryContainer = a1.tone(90);
        s.secondary = a2.tone(80), s.onSecondary = a2.tone(20);
        s.secondaryContainer = a2.tone(30), s.onSecondaryContainer = a2.tone(90);
        s.tertiary = a3.tone(80), s.onTertiary = a3.tone(20);
        s.tertiaryContainer = a3.tone(30), s.onTertiaryContainer = a3.tone(90);
        s.error = err.tone(80), s.onError = err.tone(20);
        s.errorContainer = err.tone(30), s.onErrorContainer = err.tone(90);
        s.background = n1.tone(10), s.onBackground = n1.tone(90);
        s.surface = n1.tone(10), s.onSurface = n1.tone(90);
        s.surfaceVariant = n2.tone(30), s.onSurfaceVariant = n2.tone(80);
        s.outline = n2.tone(60), s.outlineVariant = n2.tone(30);
        s.inverseSurface = n1.tone(90), s.onInverseSurface = n1.tone(20);
        // This is the tone of the light scheme's primary, as the light branch uses the dark
        // primary's 80.
        s.inversePrimary = a1.tone(40);
    }
    s.shadow = n1.tone(0);
    s.scrim = n1.tone(0);
    // Must follow the branches, which set primary.
    s.surfaceTint = s.primary;
    return s;
}

QRgb alphaBlend(QRgb overlay, double opacity, QRgb base)
{
    // The weights are whole numbers that add up to 255, so a channel cannot leave 0 to 255.
    // Opacity 0.05 gives 12.75, rounded to 13, which leaves 242 for the base.
    const int alpha = int(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0));
    const int inv = 255 - alpha;
    auto mix = [&](int fg, int bg) { return (alpha * fg + inv * bg) / 255; };
    // qRgb makes the result opaque; the alpha of both inputs is ignored.
    return qRgb(mix(qRed(overlay), qRed(base)), mix(qGreen(overlay), qGreen(base)), mix(qBlue(overlay), qBlue(base)));
}

} // namespace kvr
