#pragma once

#include "core/shell/appearance_source.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <optional>

namespace kvr {

// The desktop's light or dark preference, read from the XDG desktop portal
// (org.freedesktop.appearance color-scheme) and followed while it changes.
class DesktopAppearance : public AppearanceSource {
    Q_OBJECT
public:
    explicit DesktopAppearance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // True for "prefer dark", false for "prefer light", nothing when the
    // desktop states no preference or has no portal.
    std::optional<bool> prefersDark() const override { return m_prefersDark; }

private slots:
    void onSettingChanged(const QDBusMessage &message);

private:
    void apply(const QVariant &value);

    QDBusConnection m_bus;
    std::optional<bool> m_prefersDark;
};

} // namespace kvr
