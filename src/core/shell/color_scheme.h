#pragma once

#include <QRgb>

namespace kvr {

// The colours of one scheme generated from a seed colour by tonal palettes:
// primary from the seed's hue (chroma at least 48), secondary (chroma 16),
// tertiary (hue + 60, chroma 24), two neutrals (chroma 4 and 8) and error
// (hue 25, chroma 84); each role is one tone of its palette.
struct ColorScheme {
    bool dark = false;
    QRgb primary, onPrimary, primaryContainer, onPrimaryContainer;
    QRgb secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QRgb tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QRgb error, onError, errorContainer, onErrorContainer;
    QRgb background, onBackground, surface, onSurface;
    QRgb surfaceVariant, onSurfaceVariant, outline, outlineVariant;
    QRgb shadow, scrim, inverseSurface, onInverseSurface, inversePrimary, surfaceTint;

    static ColorScheme fromSeed(QRgb seed, bool dark);
};

// One hue and chroma at every tone.
class TonalPalette {
public:
    TonalPalette(double hue, double chroma) : m_hue(hue), m_chroma(chroma) {}
    QRgb tone(int tone) const;

private:
    double m_hue;
    double m_chroma;
};

// `overlay` at `opacity` laid over the opaque `base`.
QRgb alphaBlend(QRgb overlay, double opacity, QRgb base);

} // namespace kvr
