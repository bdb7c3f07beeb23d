/*
 * Holds the light or dark scheme in use and fades the colour roles from the old scheme to the new
 * one. Changes in the settings, the appearance source and the application palette lead to
 * update(), which works out the wanted brightness and, if it differs from the current one, swaps
 * the schemes and restarts the animation. Each animation step stores m_progress and emits
 * changed(), and the colour getters then blend m_previous with m_scheme at that progress.
 */
#include "core/shell/app_theme.h"

#include "core/settings/settings_notifier.h"
#include "core/shell/appearance_source.h"
#include "core/state/container.h"

#include <QGuiApplication>
#include <QPalette>

namespace kvr {

// A window background darker than its text means dark; equal lightness counts as light.
bool systemPrefersDark()
{
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

AppTheme::AppTheme(Container &container, AppearanceSource *appearance, QObject *parent)
    : QObject(parent), m_container(container), m_appearance(appearance)
{
    if (m_appearance)
        connect(m_appearance, &AppearanceSource::changed, this, &AppTheme::update);
    // update() compares against m_scheme.dark, so a scheme must be in place first. When light is
    // wanted, update() returns early and this one stays.
    m_scheme = getTheme(ColorMode::system, false);
    m_previous = m_scheme;
    // Runs on the application's animation clock, so switching animations
    // off makes the change instant too.
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(themeAnimationMs());
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        emit changed();
    });
    auto &settings = m_container.read(settingsProvider);
    connect(&settings, &NotifierBase::stateChanged, this, &AppTheme::update);
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
    update();
    // The first theme is there at once; only later changes fade.
    m_animation.stop();
    // Stopping does not move the animation to its end, so the finished state is set by hand.
    m_previous = m_scheme;
    m_progress = 1.0;
}

// Both schemes are function statics: the palette calculation runs on the first call, and later
// calls return copies.
ColorScheme AppTheme::getTheme(ColorMode, bool dark)
{
    // Both brightnesses come from the same seed; there is only the system colour mode.
    static const ColorScheme light = ColorScheme::fromSeed(kSeed, false);
    static const ColorScheme darkScheme = ColorScheme::fromSeed(kSeed, true);
    return dark ? darkScheme : light;
}

QRgb AppTheme::cardColorWithElevation(const ColorScheme &scheme)
{
    // The elevation overlay at elevation 1 lays the tint over the card at 5 %.
    return alphaBlend(scheme.surfaceTint, 0.05, scheme.surface);
}

QColor AppTheme::blendColors(QRgb from, QRgb to, double progress)
{
    // The finished state returns the exact target without rounding. Before that, each channel
    // moves in a straight line: from 0 to 255 at 0.5 gives 128.
    if (progress >= 1.0 || from == to)
        return QColor::fromRgba(to);
    auto mix = [progress](int a, int b) { return qRound(a + (b - a) * progress); };
    return QColor(mix(qRed(from), qRed(to)), mix(qGreen(from), qGreen(to)), mix(qBlue(from), qBlue(to)),
                  mix(qAlpha(from), qAlpha(to)));
}

QColor AppTheme::bg() const
{
    return blend([](const ColorScheme &s) { return s.dark ? QRgb(0xFF222831) : QRgb(0xFFFFFFFF); });
}
QColor AppTheme::onBg() const
{
    return blend([](const ColorScheme &s) { return s.dark ? QRgb(0xFFFFFFFF) : QRgb(0xFF222831); });
}
QColor AppTheme::titlebarBgColor() const
{
    return blend([](const ColorScheme &s) { return s.dark ? QRgb(0xFF131313) : QRgb(0xFFFAFAFA); });
}
QColor AppTheme::chatListItemTitleColor() const
{
    return blend([](const ColorScheme &s) { return s.dark ? QRgb(0xFFE4E4E4) : s.onBackground; });
}
QColor AppTheme::cardColorWithElevation() const
{
    return blend([](const ColorScheme &s) { return cardColorWithElevation(s); });
}
QColor AppTheme::fillColor() const
{
    return blend([](const ColorScheme &s) { return s.secondaryContainer; });
}
QColor AppTheme::buttonTextColor() const
{
    return blend([](const ColorScheme &s) { return s.dark ? QRgb(0xFFFFFFFF) : s.onPrimary; });
}

bool AppTheme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        update();
    // The event is only observed; returning false lets it travel on to its receiver.
    return false;
}

void AppTheme::update()
{
    const auto &settings = m_container.read(settingsProvider).state();
    bool dark = false;
    switch (settings.theme) {
    case ThemeMode::light: dark = false; break;
    case ThemeMode::dark: dark = true; break;
    case ThemeMode::system: {
        // A preference stated by the desktop wins. The palette is the fallback when there is no
        // source or it states none.
        const std::optional<bool> desktop = m_appearance ? m_appearance->prefersDark() : std::nullopt;
        dark = desktop ? *desktop : systemPrefersDark();
        break;
    }
    }
    // Settings changes that leave the brightness alone end here and do not restart a fade.
    if (dark == m_scheme.dark)
        return;
    m_previous = m_scheme;
    m_scheme = getTheme(settings.colorMode, dark);
    // Set before the signal, so that readers woken by it see the new dark flag but still the old
    // colours, not a flash of the new ones.
    m_progress = 0.0;
    emit changed();
    // start() does nothing on a running animation, so a fade under way is stopped first.
    m_animation.stop();
    m_animation.start();
}

} // namespace kvr
