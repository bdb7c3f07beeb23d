#pragma once

#include "home/about/fix_actions.h"

#include <QObject>
#include <QVariantMap>

namespace kvr {

class Container;

// The fix buttons of the troubleshooting page (QML singleton `Troubleshoot`).
// A button is named by its id: "requestPermission" (the storage
// permission), "firewallFix" (the two firewall rules for the port, with
// administrator rights) and "firewallOpen" (the firewall console).
class TroubleshootFixes : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString platform READ platform NOTIFY platformChanged)
public:
    explicit TroubleshootFixes(Container &container, QObject *parent = nullptr);

    // The button for the platform; throws FixError for an unknown id.
    static FixButton makeButton(const QString &id, int port, TargetPlatform platform);
    // The firewall rules that open `port` for TCP, then for UDP.
    static QStringList firewallRules(int port);

    // {platforms: [names], available: bool, commands: [lines]}; the commands
    // are those of a command action for the platform (none otherwise).
    Q_INVOKABLE QVariantMap button(const QString &id, int port) const;
    // Runs the button's fix without waiting for it, or opens the
    // not-available dialog when the platform has none. A failing fix is
    // reported to the error log.
    Q_INVOKABLE void press(const QString &id, int port);

    QString platform() const { return platformName(m_platform); }
    // The platform whose buttons are shown (the running one by default).
    void setPlatform(TargetPlatform platform);

signals:
    void platformChanged();

private:
    Container &m_container;
    TargetPlatform m_platform;
};

} // namespace kvr
