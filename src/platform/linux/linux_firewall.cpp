/*
 * Finds out which firewall is active, opens a port in it with admin rights, or starts its settings
 * program. Both actions begin with activeFirewall and choose their commands by its answer; with no
 * active firewall they change and start nothing. The work runs in future continuations that hold
 * copies of what they need, so they do not depend on this object staying alive.
 */
#include "platform/linux/linux_firewall.h"

#include "core/logging/logger.h"
#include "core/util/cmd_helper.h"

#include <QFile>
#include <QRegularExpression>

namespace kvr {

static const Logger log("Firewall");

QString firewallName(FirewallKind kind)
{
    switch (kind) {
    case FirewallKind::firewalld: return QStringLiteral("firewalld");
    case FirewallKind::ufw: return QStringLiteral("ufw");
    case FirewallKind::none: break;
    }
    // Reached for none, which has no name to show.
    return {};
}

LinuxFirewall::LinuxFirewall(CommandRunner runner, QString ufwConfigFile)
    : m_runner(std::move(runner)), m_ufwConfigFile(std::move(ufwConfigFile))
{}

bool LinuxFirewall::ufwEnabled() const
{
    if (m_runner.find(QStringLiteral("ufw")).isEmpty())
        return false;
    // The ufw command reports its status to root alone, so the setting is read from its
    // configuration file, which needs no password prompt. A file that cannot be opened counts as
    // not enabled.
    QFile config(m_ufwConfigFile);
    if (!config.open(QIODevice::ReadOnly))
        return false;
    // The multiline option lets the pattern match at any line of the file. ENABLED=yes and enabled
    // = "Yes" match; ENABLED=no and the commented #ENABLED=yes do not.
    static const QRegularExpression enabled(QStringLiteral(R"(^\s*ENABLED\s*=\s*["']?yes["']?\s*$)"),
                                            QRegularExpression::MultilineOption |
                                                QRegularExpression::CaseInsensitiveOption);
    return enabled.match(QString::fromUtf8(config.readAll())).hasMatch();
}

QFuture<FirewallKind> LinuxFirewall::activeFirewall() const
{
    // Worked out before the command runs, so the continuation captures a plain bool and not this
    // object.
    const bool ufw = ufwEnabled();
    return m_runner.run(QStringLiteral("firewall-cmd"), {QStringLiteral("--state")})
        .then([ufw](const CommandResult &state) {
            // firewalld wins when both appear active. A command that could not be started, or that
            // ends with another exit code, leaves the choice to the ufw result.
            if (state.started && state.exitCode == 0)
                return FirewallKind::firewalld;
            return ufw ? FirewallKind::ufw : FirewallKind::none;
        });
}

QStringList LinuxFirewall::openPortCommands(FirewallKind kind, int port)
{
    const QString tcp = QString::number(port) + QStringLiteral("/tcp");
    const QString udp = QString::number(port) + QStringLiteral("/udp");
    switch (kind) {
    case FirewallKind::firewalld:
        // The first command changes the running rules, the second the stored ones. With the first
        // alone the port would be closed again after a reload; with the second alone it would stay
        // closed until then. Port 8080 gives --add-port=8080/tcp --add-port=8080/udp in both.
        return {QStringLiteral("firewall-cmd --add-port=%1 --add-port=%2").arg(tcp, udp),
                QStringLiteral("firewall-cmd --permanent --add-port=%1 --add-port=%2").arg(tcp, udp)};
    case FirewallKind::ufw: return {QStringLiteral("ufw allow ") + tcp, QStringLiteral("ufw allow ") + udp};
    case FirewallKind::none: break;
    }
    return {};
}

QFuture<FirewallChange> LinuxFirewall::openPort(int port) const
{
    const CommandRunner runner = m_runner;
    return activeFirewall()
        .then([runner, port](FirewallKind kind) {
            // Returns before any admin command, so the user is not asked for a password. The
            // result is wrapped in a ready future because both branches must return the same type.
            if (kind == FirewallKind::none)
                return QtFuture::makeReadyFuture(FirewallChange{});
            return runCommandAsAdmin(runner, openPortCommands(kind, port))
                .then([kind, port](const CommandResult &result) {
                    // Starts as opened and is corrected below, so exit code 0 from a started
                    // command is what keeps it.
                    FirewallChange change{kind, FirewallChange::Outcome::opened, result.exitCode,
                                          QString::fromUtf8(result.errorOutput).trimmed()};
                    // Checked first, because the exit code says nothing about a command that never
                    // ran. After that the order still matters: 126 and 127 become declined before
                    // the general test would call them failed, as it does for 1.
                    if (!result.started)
                        change.outcome = FirewallChange::Outcome::noElevation;
                    else if (result.exitCode == 126 || result.exitCode == 127)
                        change.outcome = FirewallChange::Outcome::declined;
                    else if (result.exitCode != 0)
                        change.outcome = FirewallChange::Outcome::failed;
                    if (change.outcome == FirewallChange::Outcome::opened)
                        log.info(QStringLiteral("Port %1 opened for TCP and UDP through %2")
                                     .arg(port)
                                     .arg(firewallName(kind)));
                    else
                        log.warning(QStringLiteral("Port %1 not opened through %2 (exit code %3)")
                                        .arg(port)
                                        .arg(firewallName(kind))
                                        .arg(result.exitCode),
                                    change.detail);
                    return change;
                });
        })
        .unwrap();
}

QFuture<FirewallSettingsStart> LinuxFirewall::openSettings() const
{
    const CommandRunner runner = m_runner;
    return activeFirewall().then([runner](FirewallKind kind) {
        FirewallSettingsStart start{kind, {}, false};
        if (kind == FirewallKind::firewalld)
            start.program = QStringLiteral("firewall-config");
        else if (kind == FirewallKind::ufw)
            start.program = QStringLiteral("gufw");
        // With no active firewall the program name stays empty, so nothing is launched and started
        // remains false, without a warning. The caller can tell this from a failed launch by the
        // kind and program in the result.
        if (!start.program.isEmpty())
            start.started = runner.startDetached(start.program, {});
        if (!start.program.isEmpty() && !start.started)
            log.warning(QStringLiteral("The firewall's settings program could not be started"), start.program);
        return start;
    });
}

} // namespace kvr
