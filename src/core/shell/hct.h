#pragma once

#include <QRgb>

namespace kvr {

// A colour as hue, chroma and tone: CAM16 hue and chroma under the standard
// viewing conditions (sRGB, D65, background L* 50) and L* as tone. The
// tonal palettes of the colour schemes are built in this space.
struct Hct {
    double hue = 0; // degrees, [0, 360)
    double chroma = 0;
    double tone = 0; // L*, [0, 100]

    static Hct fromArgb(QRgb argb);
    // The sRGB colour with this hue, and this tone, whose chroma is the one
    // asked for or, when that lies outside sRGB, the largest one that does not.
    static QRgb toArgb(double hue, double chroma, double tone);
};

} // namespace kvr
