#pragma once

#include "core/settings/settings_notifier.h"
#include "core/state/container.h"
#include "core/state/typed_state.h"

#include <QStringList>

namespace kvr {

// (Named with a trailing underscore where the C preprocessor of some
// toolchains predefines the plain word.)
enum class TargetPlatform { android, iOS, linux_, macOS, windows };

// The platform this build runs on.
TargetPlatform currentPlatform();

bool checkPlatform(const QList<TargetPlatform> &platforms);
bool checkPlatformIsDesktop();
bool checkPlatformHasTray();
bool checkPlatformIsMobile();
bool checkPlatformWithFileSystem();
bool checkPlatformIsNotWaylandDesktop();

// Marker that the system offers accent colours.
struct DynamicColors {
    bool operator==(const DynamicColors &) const = default;
};

// False on the desktop.
bool checkIfTv();
// A DynamicColors when the system's colours can be read, else nothing.
std::optional<DynamicColors> getDynamicColors();

// "<version> (<build number>)".
QString versionText();

inline const auto tvProvider = requiredOverride<bool>("tvProvider");
inline const ValueProvider<QStringList> appArgumentsProvider{"appArgumentsProvider",
                                                             [](Container &) { return QStringList(); }};
inline const ValueProvider<std::optional<DynamicColors>> dynamicColorsProvider{
    "dynamicColorsProvider",
    [](Container &) -> std::optional<DynamicColors> { throw StateError(QStringLiteral("not initialized")); }};
inline const ValueProvider<QString> versionProvider{"versionProvider", [](Container &) { return versionText(); }};

// True while the window is hidden to the tray or minimised.
inline const StateProvider<bool> sleepProvider{"sleepProvider", false};

// Animations are on while the user has them enabled and the window is not
// asleep. QML: singleton `Animations`.
class AnimationNotifier : public KVR_TYPED_NOTIFIER(bool) {
    Q_OBJECT
    Q_PROPERTY(bool state READ state NOTIFY stateChanged)
protected:
    bool build() override;
};
inline const NotifierProvider<AnimationNotifier> animationProvider{"animationProvider"};

} // namespace kvr
