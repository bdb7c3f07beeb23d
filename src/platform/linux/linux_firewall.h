#pragma once

#include "core/util/command_runner.h"

#include <QFuture>
#include <QString>
#include <QStringList>

namespace kvr {

// The firewalls of a Linux desktop that can block the LAN port.
enum class FirewallKind { none, firewalld, ufw };

// "firewalld", "ufw", or empty for none.
QString firewallName(FirewallKind kind);

// What opening a port came to.
struct FirewallChange {
    enum class Outcome {
        opened,      // the rules are in place
        noFirewall,  // no firewall runs: nothing blocks the port
        noElevation, // pkexec is missing: nothing was changed
        declined,    // the user dismissed the password question or may not administer
        failed,      // the firewall's program failed (exit code and its output kept)
    };
    FirewallKind firewall = FirewallKind::none;
    Outcome outcome = Outcome::noFirewall;
    int exitCode = 0;
    QString detail;
};

// What asking for the firewall's settings program came to.
struct FirewallSettingsStart {
    FirewallKind firewall = FirewallKind::none;
    // The settings program (firewall-config, gufw); empty with no firewall.
    QString program;
    bool started = false;
};

// The running firewall of this desktop (firewalld, found by
// "firewall-cmd --state", or ufw, enabled in its configuration file, which
// any user may read while "ufw status" needs root), and the fixes of the
// troubleshooting page: opening the LAN port for TCP and UDP with the
// desktop's elevation (pkexec), and starting the firewall's settings program.
class LinuxFirewall {
public:
    explicit LinuxFirewall(CommandRunner runner = CommandRunner(),
                           QString ufwConfigFile = QStringLiteral("/etc/ufw/ufw.conf"));

    QFuture<FirewallKind> activeFirewall() const;
    // The command lines that open `port` (TCP and UDP) through `kind`, at
    // once and for later starts; none for no firewall.
    static QStringList openPortCommands(FirewallKind kind, int port);
    // Opens `port` through the running firewall as administrator.
    QFuture<FirewallChange> openPort(int port) const;
    // Starts the running firewall's settings program.
    QFuture<FirewallSettingsStart> openSettings() const;

private:
    bool ufwEnabled() const;

    CommandRunner m_runner;
    QString m_ufwConfigFile;
};

} // namespace kvr
