#pragma once

#include "platform/linux/linux_firewall.h"

#include <QObject>
#include <QStringList>

namespace kvr {

class Container;

// The fixes of the troubleshooting page (QML singleton `Troubleshoot`), by
// id: "requestPermission" checks that the receive folder can be written
// (a Linux desktop asks no storage permission), "firewallFix" opens the
// port for TCP and UDP through the running firewall (firewalld or ufw) as
// administrator, "firewallOpen" starts that firewall's settings program.
// Each says in a message what it did, or why it did nothing.
class TroubleshootFixes : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList firewallCommands READ firewallCommands NOTIFY firewallCommandsChanged)
public:
    explicit TroubleshootFixes(Container &container, QObject *parent = nullptr);

    // The firewall the fixes act on (a test's runs stand-in programs).
    void setFirewall(LinuxFirewall firewall) { m_firewall = std::move(firewall); }

    // The command lines "firewallFix" runs for the port last inspected;
    // none while no firewall runs.
    QStringList firewallCommands() const { return m_firewallCommands; }
    // Looks for the running firewall and sets the commands for `port`.
    Q_INVOKABLE void inspect(int port);
    Q_INVOKABLE void press(const QString &id, int port);

signals:
    void firewallCommandsChanged();
    // The message a fix has shown.
    void reported(const QString &text);

private:
    void report(const QString &text);
    void checkReceiveFolder();

    Container &m_container;
    LinuxFirewall m_firewall;
    QStringList m_firewallCommands;
    int m_inspection = 0;
};

} // namespace kvr
