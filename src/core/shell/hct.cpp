/*
 * Converts between RGB colours and hue, chroma and tone, where hue and chroma follow the CAM16
 * colour model and tone is the lightness L*. Hct::fromArgb runs the model forwards. Hct::toArgb
 * runs it backwards: findResultByJ looks for the exact colour, and when sRGB cannot hold it,
 * bisectToLimit supplies the most colourful one of the same hue and luminance. Both directions
 * share the viewing conditions that vc() builds on first use. Linear channels and luminance run
 * from 0 to 100 here, not from 0 to 1.
 */
#include "core/shell/hct.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kvr {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr double kPi = 3.14159265358979323846;

// The middle row yields the luminance Y and must stay equal to kYFromLinrgb, which the search for
// a colour relies on.
constexpr Mat3 kSrgbToXyz{
    {{0.41233895, 0.35762064, 0.18051042}, {0.2126, 0.7152, 0.0722}, {0.01932141, 0.11916382, 0.95034478}}};
constexpr Mat3 kXyzToCam16Rgb{
    {{0.401288, 0.650173, -0.051461}, {-0.250268, 1.204414, 0.045854}, {-0.002079, 0.048952, 0.953127}}};
constexpr Vec3 kWhitePointD65{95.047, 100.0, 108.883};
constexpr Vec3 kYFromLinrgb{0.2126, 0.7152, 0.0722};

Vec3 mul(const Mat3 &m, const Vec3 &v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Mat3 mul(const Mat3 &a, const Mat3 &b)
{
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return r;
}

// Cofactors divided by the determinant, so the matrix must be invertible.
Mat3 inverse(const Mat3 &m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
        m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat3 r{};
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

double signum(double v) { return v < 0 ? -1.0 : v > 0 ? 1.0 : 0.0; }

// Undoes the sRGB transfer curve, from 0..255 to 0..100: 255 gives 100 and 128 about 21.6. Very
// dark values lie on the curve's straight part.
double linearized(int component)
{
    const double n = component / 255.0;
    return (n <= 0.040449936 ? n / 12.92 : std::pow((n + 0.055) / 1.055, 2.4)) * 100.0;
}

int delinearized(double linear)
{
    const double n = linear / 100.0;
    const double d = n <= 0.0031308 ? n * 12.92 : 1.055 * std::pow(n, 1.0 / 2.4) - 0.055;
    // The clamp absorbs small overshoots, such as the 100.01 that findResultByJ still accepts.
    return std::clamp(int(std::lround(d * 255.0)), 0, 255);
}

QRgb argbFromLinrgb(const Vec3 &lin) { return qRgb(delinearized(lin[0]), delinearized(lin[1]), delinearized(lin[2])); }

double labF(double t)
{
    constexpr double e = 216.0 / 24389.0, kappa = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (kappa * t + 16.0) / 116.0;
}

// Inverse of labF. The limit e belongs to the cubed value, so the cube is compared and not ft
// itself.
double labInvF(double ft)
{
    constexpr double e = 216.0 / 24389.0, kappa = 24389.0 / 27.0;
    const double ft3 = ft * ft * ft;
    return ft3 > e ? ft3 : (116.0 * ft - 16.0) / kappa;
}

// L* 50 gives a Y of about 18.4, since lightness is not proportional to luminance.
double yFromLstar(double lstar) { return 100.0 * labInvF((lstar + 16.0) / 116.0); }
double lstarFromY(double y) { return 116.0 * labF(y / 100.0) - 16.0; }

QRgb argbFromLstar(double lstar)
{
    const int c = delinearized(yFromLstar(lstar));
    return qRgb(c, c, c);
}

// fmod keeps the sign of its input, so four full turns are added first: -π/2 becomes 3π/2. Angles
// from -8π upwards end in 0 to 2π.
double sanitizeRadians(double angle) { return std::fmod(angle + kPi * 8.0, kPi * 2.0); }

// The standard viewing conditions and the matrices derived from them.
struct ViewingConditions {
    // Filled by the constructor and only read afterwards. n is the background's luminance relative
    // to white, aw the achromatic response of white, and fl the adaptation to the light level.
    double n, aw, nbb, ncb, c, nc, fl, fLRoot, z;
    Vec3 rgbD;
    // Takes linear sRGB straight to discounted cone responses with fl / 100 included, so
    // chromaticAdaptation has only the response curve left to apply.
    Mat3 scaledDiscountFromLinrgb;
    Mat3 linrgbFromScaledDiscount;

    ViewingConditions()
    {
        // Comes to about 11.7, from the Y of 18.4 at L* 50.
        const double adaptingLuminance = 200.0 / kPi * yFromLstar(50.0) / 100.0;
        const double backgroundLstar = 50.0;
        const double surround = 2.0;
        const Vec3 w = mul(kXyzToCam16Rgb, kWhitePointD65);
        const double f = 0.8 + surround / 10.0;
        // With surround 2.0, f is 1.0, which selects the first formula and gives c = 0.69.
        c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0) : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
        // The degree of adaptation to the white point, about 0.85 here; 1 would discount the
        // light's colour completely.
        double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
        d = std::clamp(d, 0.0, 1.0);
        nc = f;
        rgbD = {d * (100.0 / w[0]) + 1.0 - d, d * (100.0 / w[1]) + 1.0 - d, d * (100.0 / w[2]) + 1.0 - d};
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        const double k4F = 1.0 - k4;
        fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
        n = yFromLstar(backgroundLstar) / kWhitePointD65[1];
        z = 1.48 + std::sqrt(n);
        nbb = 0.725 / std::pow(n, 0.2);
        ncb = nbb;
        Vec3 rgbA;
        // White passes through the same response curve as the colours do. Its result, aw, is the
        // yardstick that puts white at a lightness J of 100.
        for (int i = 0; i < 3; ++i) {
            const double af = std::pow(fl * rgbD[i] * w[i] / 100.0, 0.42);
            rgbA[i] = 400.0 * af / (af + 27.13);
        }
        aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
        fLRoot = std::pow(fl, 0.25);
        Mat3 scale{};
        for (int i = 0; i < 3; ++i)
            scale[i][i] = rgbD[i] * fl / 100.0;
        // The scale stands on the left because it applies to the cone responses, after the
        // conversion from RGB.
        scaledDiscountFromLinrgb = mul(scale, mul(kXyzToCam16Rgb, kSrgbToXyz));
        linrgbFromScaledDiscount = inverse(scaledDiscountFromLinrgb);
    }
};

const ViewingConditions &vc()
{
    static const ViewingConditions conditions;
    return conditions;
}

// The power is taken of the magnitude and the sign put back, as pow of a negative number with a
// fractional exponent is NaN. Results stay below 400 in magnitude.
double chromaticAdaptation(double component)
{
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

double inverseChromaticAdaptation(double adapted)
{
    const double abs = std::abs(adapted);
    // Inputs above 400 in magnitude have no inverse; they would make the base negative, and max
    // turns that into 0 instead of NaN.
    const double base = std::max(0.0, 27.13 * abs / (400.0 - abs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// CAM16 hue (radians) of a linear sRGB colour.
double hueOf(const Vec3 &linrgb)
{
    const Vec3 sd = mul(vc().scaledDiscountFromLinrgb, linrgb);
    const double rA = chromaticAdaptation(sd[0]);
    const double gA = chromaticAdaptation(sd[1]);
    const double bA = chromaticAdaptation(sd[2]);
    // The same opponent axes as in Hct::fromArgb, so hues from both places can be compared.
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

// Whether b comes before c when turning upwards from a, across the zero point too. In degrees,
// with a = 350, b = 10 and c = 30, the distances are 20 and 40, so the answer is true.
bool areInCyclicOrder(double a, double b, double c) { return sanitizeRadians(b - a) < sanitizeRadians(c - a); }

// The n-th corner of the plane Y = y cut through the sRGB cube, or nothing.
bool nthVertex(double y, int n, Vec3 &out)
{
    const double kR = kYFromLinrgb[0], kG = kYFromLinrgb[1], kB = kYFromLinrgb[2];
    // The cube's twelve edges form three groups of four. n picks 0 or 100 for two channels, and
    // the plane equation gives the third. With y = 50, n = 0 needs r = 235 and misses the cube,
    // while n = 4 gives g = 69.9 and a corner at (0, 69.9, 0). out is written even on a miss, so
    // the result must be checked.
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    if (n < 4) {
        const double r = (y - coordA * kG - coordB * kB) / kR;
        out = {r, coordA, coordB};
        return r >= 0 && r <= 100;
    }
    if (n < 8) {
        const double g = (y - coordB * kR - coordA * kB) / kG;
        out = {coordB, g, coordA};
        return g >= 0 && g <= 100;
    }
    const double b = (y - coordA * kR - coordB * kG) / kB;
    out = {coordA, coordB, b};
    return b >= 0 && b <= 100;
}

// The most chromatic colour of hue `targetHue` and luminance y that sRGB holds.
Vec3 bisectToLimit(double y, double targetHue)
{
    // left and right bound the arc of hues that holds the target. The first corner serves as both
    // ends, the second always cuts the circle, and later corners count only if they fall inside
    // the current arc, which they then narrow.
    Vec3 left{}, right{};
    double leftHue = 0, rightHue = 0;
    bool initialized = false, uncut = true;
    for (int n = 0; n < 12; ++n) {
        Vec3 mid;
        if (!nthVertex(y, n, mid))
            continue;
        const double midHue = hueOf(mid);
        if (!initialized) {
            left = right = mid;
            leftHue = rightHue = midHue;
            initialized = true;
            continue;
        }
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rightHue = midHue;
            } else {
                left = mid;
                leftHue = midHue;
            }
        }
    }
    // Along the edge between the two corners the hue turns monotonically.
    double lo = 0.0, hi = 1.0;
    // Both ends lie in the plane Y = y and in the cube, so each point on the line between them
    // does too; luminance survives the search.
    auto at = [&](double t) {
        return Vec3{left[0] + (right[0] - left[0]) * t, left[1] + (right[1] - left[1]) * t,
                    left[2] + (right[2] - left[2]) * t};
    };
    // Sixty halvings exhaust the precision of a double.
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2.0;
        if (areInCyclicOrder(leftHue, targetHue, hueOf(at(mid))))
            hi = mid;
        else
            lo = mid;
    }
    return at((lo + hi) / 2.0);
}

// Newton steps on J for the colour of the given hue and chroma at luminance y;
// 0 when that colour lies outside sRGB.
QRgb findResultByJ(double hueRadians, double chroma, double y)
{
    const ViewingConditions &v = vc();
    // A starting guess near the answer, so that few rounds suffice: y = 18.4 gives about 47.
    double j = std::sqrt(y) * 11.0;
    const double tInnerCoeff = 1.0 / std::pow(1.64 - std::pow(0.29, v.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * v.nc * v.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    for (int round = 0; round < 5; ++round) {
        const double jNormalized = j / 100.0;
        // Grey has no chroma to scale, and a J of 0 would divide by zero.
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        // Inverts the J formula of Hct::fromArgb.
        const double ac = v.aw * std::pow(jNormalized, 1.0 / v.c / v.z);
        const double p2 = ac / v.nbb;
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        // Solves the equations for p2, a and b in Hct::fromArgb for the three adapted responses.
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 scaled{inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
                          inverseChromaticAdaptation(bA)};
        const Vec3 lin = mul(v.linrgbFromScaledDiscount, scaled);
        // A negative channel lies outside sRGB. 0 can stand for "no result" because argbFromLinrgb
        // sets full alpha, so even black is not 0.
        if (lin[0] < 0 || lin[1] < 0 || lin[2] < 0)
            return 0;
        const double fnj = kYFromLinrgb[0] * lin[0] + kYFromLinrgb[1] * lin[1] + kYFromLinrgb[2] * lin[2];
        if (fnj <= 0)
            return 0;
        // The upper limit is tested only once the luminance fits or the fifth round is reached, as
        // earlier rounds may overshoot.
        if (round == 4 || std::abs(fnj - y) < 0.002) {
            if (lin[0] > 100.01 || lin[1] > 100.01 || lin[2] > 100.01)
                return 0;
            return argbFromLinrgb(lin);
        }
        // Luminance grows roughly with the square of J, which makes the slope 2 * fnj / j. With j
        // = 50, y = 20 and fnj = 25, the step is 5 and j becomes 45.
        j = j - (fnj - y) * j / (2.0 * fnj);
    }
    return 0;
}

} // namespace

Hct Hct::fromArgb(QRgb argb)
{
    const ViewingConditions &v = vc();
    // Alpha is dropped; only the three colour channels count.
    const Vec3 lin{linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb))};
    const Vec3 xyz = mul(kSrgbToXyz, lin);
    const Vec3 c = mul(kXyzToCam16Rgb, xyz);
    Vec3 adapted;
    for (int i = 0; i < 3; ++i) {
        const double d = v.rgbD[i] * c[i];
        const double af = std::pow(v.fl * std::abs(d) / 100.0, 0.42);
        adapted[i] = signum(d) * 400.0 * af / (af + 27.13);
    }
    const double a = (11.0 * adapted[0] + -12.0 * adapted[1] + adapted[2]) / 11.0;
    const double b = (adapted[0] + adapted[1] - 2.0 * adapted[2]) / 9.0;
    const double u = (20.0 * adapted[0] + 20.0 * adapted[1] + 21.0 * adapted[2]) / 20.0;
    const double p2 = (40.0 * adapted[0] + 20.0 * adapted[1] + adapted[2]) / 20.0;
    double hue = std::atan2(b, a) * 180.0 / kPi;
    // atan2 answers from -180 to 180 degrees; -30 becomes 330.
    if (hue < 0)
        hue += 360.0;
    else if (hue >= 360.0)
        hue -= 360.0;
    const double ac = p2 * v.nbb;
    // White has ac equal to aw and so gets J = 100.
    const double j = 100.0 * std::pow(ac / v.aw, v.c * v.z);
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * v.nc * v.ncb;
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(1.64 - std::pow(0.29, v.n), 0.73) * std::pow(t, 0.9);
    const double chroma = alpha * std::sqrt(j / 100.0);
    // Tone comes from the luminance Y, not from J, so it can be turned back into Y without knowing
    // hue or chroma.
    return {hue, chroma, lstarFromY(xyz[1])};
}

QRgb Hct::toArgb(double hue, double chroma, double tone)
{
    // Without chroma, or at black and white, hue has no effect and the tone alone gives a grey.
    // This also keeps a luminance of 0 away from the search.
    if (chroma < 0.0001 || tone < 0.0001 || tone > 99.9999)
        return argbFromLstar(std::clamp(tone, 0.0, 100.0));
    // fmod keeps the sign, so negative hues need a further turn: 420 becomes 60 and -30 becomes
    // 330.
    double degrees = std::fmod(hue, 360.0);
    if (degrees < 0)
        degrees += 360.0;
    const double radians = degrees / 180.0 * kPi;
    const double y = yFromLstar(tone);
    if (const QRgb exact = findResultByJ(radians, chroma, y))
        return exact;
    // Chroma gives way here while hue and tone are kept, so roles still differ in lightness as
    // their tones say.
    return argbFromLinrgb(bisectToLimit(y, radians));
}

} // namespace kvr
