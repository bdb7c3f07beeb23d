#pragma once

#include "core/settings/persistence_service.h"
#include "core/shell/color_scheme.h"
#include "core/shell/interface_font.h"

#include <QColor>
#include <QObject>
#include <QVariantAnimation>

namespace kvr {

class Container;
class AppearanceSource;

// The light and the dark theme generated from the one seed colour, and the
// colour roles the screens ask for. The theme mode setting (system, light,
// dark) chooses which of the two is current; QML reads it as the `Theme`
// singleton (import Qinghedu). A change of theme fades every colour
// role from the old theme to the new one over themeAnimationMs (`dark`
// itself changes at once).
class AppTheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor bg READ bg NOTIFY changed)
    Q_PROPERTY(QColor onBg READ onBg NOTIFY changed)
    Q_PROPERTY(QColor titlebarBgColor READ titlebarBgColor NOTIFY changed)
    Q_PROPERTY(QColor chatListItemTitleColor READ chatListItemTitleColor NOTIFY changed)
    Q_PROPERTY(QColor cardColorWithElevation READ cardColorWithElevation NOTIFY changed)
    // Input fields are filled with it and outlined in it.
    Q_PROPERTY(QColor fillColor READ fillColor NOTIFY changed)
    // Raised buttons' text and icons; white in the dark theme.
    Q_PROPERTY(QColor buttonTextColor READ buttonTextColor NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY changed)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY changed)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY changed)
    Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY changed)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
    Q_PROPERTY(QColor onTertiary READ onTertiary NOTIFY changed)
    Q_PROPERTY(QColor tertiaryContainer READ tertiaryContainer NOTIFY changed)
    Q_PROPERTY(QColor onTertiaryContainer READ onTertiaryContainer NOTIFY changed)
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    Q_PROPERTY(QColor onError READ onError NOTIFY changed)
    Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY changed)
    Q_PROPERTY(QColor onErrorContainer READ onErrorContainer NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor onBackground READ onBackground NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY changed)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant NOTIFY changed)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY changed)
    Q_PROPERTY(QColor outline READ outline NOTIFY changed)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY changed)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY changed)
    Q_PROPERTY(QColor onInverseSurface READ onInverseSurface NOTIFY changed)
    Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY changed)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY changed)
    Q_PROPERTY(QColor surfaceTint READ surfaceTint NOTIFY changed)
    Q_PROPERTY(int radius READ radius CONSTANT)
    Q_PROPERTY(int contextMenuRadius READ contextMenuRadius CONSTANT)
    Q_PROPERTY(int themeAnimationMs READ themeAnimationMs CONSTANT)
    // Input fields: content padding 10 horizontally and 0 vertically.
    Q_PROPERTY(int inputHorizontalPadding READ inputHorizontalPadding CONSTANT)
    // Raised and text buttons: 16 on every side.
    Q_PROPERTY(int buttonPadding READ buttonPadding CONSTANT)
    // Right-click menus: hovered item background is onBg at this opacity,
    // disabled items are drawn at disabledOpacity.
    Q_PROPERTY(double hoverOpacity READ hoverOpacity CONSTANT)
    Q_PROPERTY(double disabledOpacity READ disabledOpacity CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    static constexpr QRgb kSeed = 0xFF5FBDFF;

    // `appearance` tells the desktop's light or dark preference (none: the
    // system palette decides).
    explicit AppTheme(Container &container, AppearanceSource *appearance = nullptr, QObject *parent = nullptr);

    // The scheme of one brightness; the colour mode does not change it.
    static ColorScheme getTheme(ColorMode colorMode, bool dark);
    // The scheme's card colour with its surface tint applied as at elevation 1.
    static QRgb cardColorWithElevation(const ColorScheme &scheme);

    bool dark() const { return m_scheme.dark; }
    QColor bg() const;
    QColor onBg() const;
    QColor titlebarBgColor() const;
    QColor chatListItemTitleColor() const;
    QColor cardColorWithElevation() const;
    QColor fillColor() const;
    QColor buttonTextColor() const;
    // The roles are generated by a macro that clang-format cannot follow.
    // clang-format off
#define KVR_ROLE(name) \
    QColor name() const { return blend([](const ColorScheme &s) { return s.name; }); }
    KVR_ROLE(primary) KVR_ROLE(onPrimary) KVR_ROLE(primaryContainer) KVR_ROLE(onPrimaryContainer)
    KVR_ROLE(secondary) KVR_ROLE(onSecondary) KVR_ROLE(secondaryContainer) KVR_ROLE(onSecondaryContainer)
    KVR_ROLE(tertiary) KVR_ROLE(onTertiary) KVR_ROLE(tertiaryContainer) KVR_ROLE(onTertiaryContainer)
    KVR_ROLE(error) KVR_ROLE(onError) KVR_ROLE(errorContainer) KVR_ROLE(onErrorContainer)
    KVR_ROLE(background) KVR_ROLE(onBackground) KVR_ROLE(surface) KVR_ROLE(onSurface)
    KVR_ROLE(surfaceVariant) KVR_ROLE(onSurfaceVariant) KVR_ROLE(outline) KVR_ROLE(outlineVariant)
    KVR_ROLE(inverseSurface) KVR_ROLE(onInverseSurface) KVR_ROLE(inversePrimary) KVR_ROLE(shadow)
    KVR_ROLE(surfaceTint)
#undef KVR_ROLE
    int radius() const { return 5; }
    int contextMenuRadius() const { return 8; }
    int themeAnimationMs() const { return 200; }
    int inputHorizontalPadding() const { return 10; }
    int buttonPadding() const { return 16; }
    double hoverOpacity() const { return 0.2; }
    double disabledOpacity() const { return 0.7; }
    // The window's font (interface_font.h).
    QString fontFamily() const { return QString::fromLatin1(kInterfaceFontFamily); }

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A role's colour: the current theme's, or on the way there from the
    // previous theme's while the change is animated.
    template <class Role>
    QColor blend(Role role) const
    {
        return blendColors(role(m_previous), role(m_scheme), m_progress);
    }
    static QColor blendColors(QRgb from, QRgb to, double progress);
    void update();

    Container &m_container;
    AppearanceSource *m_appearance;
    ColorScheme m_scheme;
    ColorScheme m_previous;
    double m_progress = 1.0;
    QVariantAnimation m_animation;
}; // clang-format on

// Whether the desktop prefers dark colours (read from the system palette).
bool systemPrefersDark();

} // namespace kvr
