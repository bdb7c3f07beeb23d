#include "core/shell/app_theme.h"

#include "core/settings/settings_notifier.h"
#include "core/state/container.h"
#include "platform/linux/desktop_appearance.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>

namespace kvr {

bool systemPrefersDark()
{
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

AppTheme::AppTheme(Container &container, DesktopAppearance *appearance, QObject *parent)
    : QObject(parent), m_container(container), m_appearance(appearance)
{
    if (m_appearance)
        connect(m_appearance, &DesktopAppearance::changed, this, &AppTheme::update);
    m_scheme = getTheme(ColorMode::system, false);
    auto &settings = m_container.read(settingsProvider);
    connect(&settings, &NotifierBase::stateChanged, this, &AppTheme::update);
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
    update();
}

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

void AppTheme::applyInterfaceFont()
{
    QFont font = QGuiApplication::font();
    QStringList families = font.families();
    if (families.isEmpty())
        families << font.family();
    if (!families.contains(QLatin1String(kChineseFont)))
        families << QString::fromLatin1(kChineseFont);
    font.setFamilies(families);
    QGuiApplication::setFont(font);
}

QColor AppTheme::bg() const { return m_scheme.dark ? QColor(0xFF222831) : QColor(Qt::white); }
QColor AppTheme::onBg() const { return m_scheme.dark ? QColor(Qt::white) : QColor(0xFF222831); }
QColor AppTheme::titlebarBgColor() const { return m_scheme.dark ? QColor(0xFF131313) : QColor(0xFFFAFAFA); }
QColor AppTheme::chatListItemTitleColor() const
{
    return m_scheme.dark ? QColor(0xFFE4E4E4) : c(m_scheme.onBackground);
}

bool AppTheme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        update();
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
        const std::optional<bool> desktop = m_appearance ? m_appearance->prefersDark() : std::nullopt;
        dark = desktop ? *desktop : systemPrefersDark();
        break;
    }
    }
    if (dark == m_scheme.dark)
        return;
    m_scheme = getTheme(settings.colorMode, dark);
    emit changed();
}

} // namespace kvr
