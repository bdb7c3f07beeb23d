/*
 * Runs the troubleshooting fixes by id and words their outcomes. The firewall work is handed to
 * m_firewall, whose answers arrive later in continuations, while the receive folder is checked on
 * the spot; the texts go through report, which opens a dialog and emits a signal. Apart from that,
 * inspect keeps the list of firewall commands in step with the port last asked for.
 */
#include "home/about/troubleshoot_fixes.h"

#include "core/files/destination.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/state/container.h"
#include "core/util/storage_permission.h"

#include <QDir>
#include <QFileInfo>

namespace kvr {

static const Logger log("Troubleshoot");

namespace {

QString noFirewallText(int port)
{
    return QStringLiteral("本机没有正在运行的防火墙（firewalld 或 ufw），没有防火墙拦截端口 %1。").arg(port);
}

// Only the failed outcome quotes the exit code. An outcome without a case gives an empty text.
QString changeText(const FirewallChange &change, int port)
{
    const QString name = firewallName(change.firewall);
    switch (change.outcome) {
    case FirewallChange::Outcome::opened:
        return QStringLiteral("已通过 %1 放行端口 %2 的 TCP 和 UDP 传入连接。").arg(name).arg(port);
    case FirewallChange::Outcome::noFirewall: return noFirewallText(port);
    case FirewallChange::Outcome::noElevation:
        return QStringLiteral("找不到 pkexec，无法以管理员身份更改 %1。请手动放行端口 %2 的 TCP 和 UDP 传入连接。")
            .arg(name)
            .arg(port);
    case FirewallChange::Outcome::declined: return QStringLiteral("没有获得管理员授权，%1 未作更改。").arg(name);
    case FirewallChange::Outcome::failed:
        return QStringLiteral("%1 未能放行端口 %2（退出码 %3），详情见日志。").arg(name).arg(port).arg(change.exitCode);
    }
    return {};
}

// The folder itself when it exists, else the nearest folder above it that
// does (where it would be made).
QString existingFolder(const QString &path)
{
    QDir dir(path);
    while (!dir.exists() && !dir.isRoot() && dir.cdUp()) {}
    return dir.absolutePath();
}

} // namespace

TroubleshootFixes::TroubleshootFixes(Container &container, QObject *parent) : QObject(parent), m_container(container) {}

void TroubleshootFixes::inspect(int port)
{
    // Numbers this request so that a late answer can be told from the current one. If one port is
    // inspected as 1 and another as 2 before the first answer comes, that answer finds
    // m_inspection at 2 and is dropped, whichever order the two finish in.
    const int inspection = ++m_inspection;
    m_firewall.activeFirewall().then(this, [this, inspection, port](FirewallKind kind) {
        if (inspection != m_inspection)
            return;
        const QStringList commands = LinuxFirewall::openPortCommands(kind, port);
        // An unchanged list emits no signal, so QML bindings on the commands are not evaluated
        // again for nothing.
        if (commands == m_firewallCommands)
            return;
        m_firewallCommands = commands;
        emit firewallCommandsChanged();
    });
}

void TroubleshootFixes::press(const QString &id, int port)
{
    if (id == QLatin1String("requestPermission")) {
        requestStoragePermission();
        checkReceiveFolder();
    } else if (id == QLatin1String("firewallFix")) {
        // The port is captured by value because press has returned by the time the answer comes.
        // The context object drops the message if this object is gone by then.
        m_firewall.openPort(port).then(
            this, [this, port](const FirewallChange &change) { report(changeText(change, port)); });
    } else if (id == QLatin1String("firewallOpen")) {
        m_firewall.openSettings().then(this, [this, port](const FirewallSettingsStart &start) {
            // Only the two cases without a started program report anything. The missing firewall
            // is tested first, since the second text needs a firewall to name.
            if (start.firewall == FirewallKind::none)
                report(noFirewallText(port));
            else if (!start.started)
                report(QStringLiteral("没有找到 %1 的设置程序 %2，可以在终端中用 %3 管理它。")
                           .arg(firewallName(start.firewall), start.program,
                                start.firewall == FirewallKind::firewalld ? QStringLiteral("firewall-cmd")
                                                                          : QStringLiteral("ufw")));
        });
    } else {
        log.warning(QStringLiteral("Unknown fix: ") + id);
    }
}

void TroubleshootFixes::checkReceiveFolder()
{
    const QString folder = getUserFileSaveDir(m_container);
    const QFileInfo place(existingFolder(folder));
    // Both conditions are needed: a plain file at that path could be writable and still hold no
    // received files.
    if (place.isDir() && place.isWritable())
        report(QStringLiteral("接收文件夹 %1 可以写入，无需另外授权。").arg(folder));
    else
        report(QStringLiteral("接收文件夹 %1 无法写入。请在设置中换一个接收文件夹，或更改它的权限。").arg(folder));
}

void TroubleshootFixes::report(const QString &text)
{
    m_container.read(navigatorProvider)
        .showDialog(QStringLiteral("MessageDialog"),
                    {{QStringLiteral("title"), QStringLiteral("故障排除")}, {QStringLiteral("text"), text}});
    // Emitted after the dialog has been requested, so a listener hears only of texts already
    // handed to the navigator.
    emit reported(text);
}

} // namespace kvr
