/*
 * Answers questions about the platform and works out whether animations run. The platform is fixed
 * when the program is built, and the platform checks compare it with lists of their own; only the
 * Wayland check also reads the environment. AnimationNotifier combines a setting with the sleep
 * state and passes the result on to the animation clock.
 */
#include "core/shell/platform_flags.h"

#include "core/shell/animation_clock.h"

#include <QGuiApplication>
#include <QPalette>

#include <cstdio>

namespace kvr {

TargetPlatform currentPlatform()
{
#if defined(Q_OS_WIN)
    return TargetPlatform::windows;
#elif defined(Q_OS_MACOS)
    return TargetPlatform::macOS;
#else
    // Any target other than Windows and macOS counts as linux_, so android and iOS are never
    // returned and checkPlatformIsMobile() is false in every build.
    return TargetPlatform::linux_;
#endif
}

bool checkPlatform(const QList<TargetPlatform> &platforms) { return platforms.contains(currentPlatform()); }

bool checkPlatformIsDesktop()
{
    return checkPlatform({TargetPlatform::linux_, TargetPlatform::windows, TargetPlatform::macOS});
}

bool checkPlatformHasTray() { return checkPlatformIsDesktop(); }

bool checkPlatformIsMobile() { return checkPlatform({TargetPlatform::android, TargetPlatform::iOS}); }

bool checkPlatformWithFileSystem()
{
    return checkPlatform(
        {TargetPlatform::linux_, TargetPlatform::windows, TargetPlatform::android, TargetPlatform::macOS});
}

bool checkPlatformIsNotWaylandDesktop()
{
    // An unset variable reads as an empty string, so a Linux session without it counts as not
    // Wayland.
    return !(currentPlatform() == TargetPlatform::linux_ &&
             qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"));
}

bool checkIfTv() { return false; }

std::optional<DynamicColors> getDynamicColors()
{
    if (!qGuiApp) {
        std::fprintf(stderr, "getDynamicColors failed: no application\n");
        return std::nullopt;
    }
    return DynamicColors{};
}

QString versionText()
{
    return QStringLiteral("%1 (%2)").arg(QStringLiteral(KVR_VERSION), QStringLiteral(KVR_BUILD_NUMBER));
}

bool AnimationNotifier::build()
{
    auto &settings = container().read(settingsProvider);
    auto &sleep = container().read(sleepProvider);
    // Both sources are registered because either can change the result: enabled and awake gives
    // true, enabled but asleep gives false.
    rebuildOn(settings);
    rebuildOn(sleep);
    const bool on = settings.state().enableAnimations && !sleep.state();
    // Off, every animation ends at once; the screens also drop their page
    // transitions while this is false.
    setAnimationClockRunning(on);
    return on;
}

} // namespace kvr
