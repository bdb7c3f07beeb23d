/*
 * Builds a small switched network out of namespaces, with one run of the ip tool per step.
 * create() records each namespace as soon as it exists and the destructor deletes the recorded
 * ones, so a network that failed halfway is cleared too. The process id is part of the namespace
 * and link names, which keeps test processes running side by side apart. The methods that change a
 * host reach it through ns() and device(), so they need create() first.
 */
#include "support/test_hosts.h"

#include <QDebug>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace kvr::test {

TestHosts::TestHosts(const QString &subnet) : m_prefix(QStringLiteral("kvr%1").arg(getpid())), m_subnet(subnet) {}

TestHosts::~TestHosts()
{
    // The kernel removes the veth pairs and the bridge along with their namespaces, so no link is
    // deleted by hand.
    for (const QString &name : std::as_const(m_namespaces))
        ipCommand({QStringLiteral("netns"), QStringLiteral("del"), name});
}

QString TestHosts::unavailableReason()
{
    if (geteuid() != 0)
        return QStringLiteral("needs root for network namespaces");
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        return QStringLiteral("the ip tool is missing");
    return {};
}

bool TestHosts::ipCommand(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    // Also false when ip could not be started at all.
    if (!p.waitForFinished(10000)) {
        qWarning() << "ip" << args << "did not finish";
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << "ip" << args << p.readAllStandardError();
        return false;
    }
    return true;
}

QString TestHosts::ns(const QString &host) const { return m_prefix + host; }

QString TestHosts::device(const QString &host) const { return QStringLiteral("v") + host + QString::number(getpid()); }

bool TestHosts::limitEgress(const QString &host, const QString &rate)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tc")).isEmpty())
        return false;
    // tc has no part in ipCommand's own checks, so it runs through "ip netns exec" inside the
    // host's namespace. The rule is added, not replaced: a second limit on the same host fails.
    return ipCommand({"netns", "exec", ns(host), "tc", "qdisc", "add", "dev", device(host), "root", "tbf", "rate", rate,
                      "burst", "64kb", "latency", "500ms"});
}

bool TestHosts::setLinkUp(const QString &host, bool up)
{
    return ipCommand({"-n", ns(host), "link", "set", device(host), up ? "up" : "down"});
}

bool TestHosts::addAddress(const QString &host, const QString &address)
{
    return ipCommand({"-n", ns(host), "addr", "add", address + QStringLiteral("/24"), "dev", device(host)});
}

bool TestHosts::replaceAddress(const QString &host, const QString &address)
{
    // The flush comes first, as it would remove the new address too. ip() goes on answering the
    // address given by create().
    return ipCommand({"-n", ns(host), "addr", "flush", "dev", device(host)}) && addAddress(host, address);
}

QString TestHosts::ip(const QString &host) const
{
    // The address follows from the place in the list: for subnet 10.77.0 and hosts a, b, host b
    // has index 1 and gets 10.77.0.2. An unknown host gives an empty text.
    const qsizetype index = m_hosts.indexOf(host);
    return index < 0 ? QString() : QStringLiteral("%1.%2").arg(m_subnet).arg(index + 1);
}

bool TestHosts::create(const QStringList &hosts)
{
    // The switch shares the naming scheme of the hosts, so no host may be called "sw".
    const QString sw = ns(QStringLiteral("sw"));
    if (!ipCommand({"netns", "add", sw}))
        return false;
    m_namespaces << sw;
    if (!ipCommand({"-n", sw, "link", "add", "br0", "type", "bridge"}) ||
        !ipCommand({"-n", sw, "link", "set", "br0", "up"}))
        return false;
    for (const QString &host : hosts) {
        // Must be listed before ip(host) is called below, which looks up its position.
        m_hosts << host;
        const QString name = ns(host);
        if (!ipCommand({"netns", "add", name}))
            return false;
        m_namespaces << name;
        // Interface names stay under 16 characters: one letter, the host, the pid.
        const QString inner = device(host);
        // With a seven-digit pid, a host name can have at most seven characters: 1 + 7 + 7 = 15.
        const QString outer = QStringLiteral("p") + host + QString::number(getpid());
        // Both ends are moved before they are configured, because a move to another namespace
        // takes a link down and drops its addresses. The loopback of a new namespace starts down
        // as well. The chain stops at the first step that fails.
        const bool ok = ipCommand({"link", "add", inner, "type", "veth", "peer", "name", outer}) &&
            ipCommand({"link", "set", inner, "netns", name}) && ipCommand({"link", "set", outer, "netns", sw}) &&
            ipCommand({"-n", sw, "link", "set", outer, "master", "br0"}) &&
            ipCommand({"-n", sw, "link", "set", outer, "up"}) &&
            ipCommand({"-n", name, "addr", "add", ip(host) + QStringLiteral("/24"), "dev", inner}) &&
            ipCommand({"-n", name, "link", "set", inner, "up"}) && ipCommand({"-n", name, "link", "set", "lo", "up"});
        if (!ok)
            return false;
    }
    return true;
}

} // namespace kvr::test
