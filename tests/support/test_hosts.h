#pragma once

#include "support/test_env.h" // KVR_SKIP_MISSING_TOOL for unavailableReason()

#include <QString>
#include <QStringList>

namespace kvr::test {

// Test hosts for the multi-host tests: one network namespace per host, each
// joined by a veth pair to a bridge in a switch namespace, on <subnet>.0/24
// (the n-th host gets <subnet>.n). Needs root and the ip tool; run the test
// inside `unshare -n` so that nothing leaves the private network. The
// namespaces go with the object.
class TestHosts {
public:
    // `subnet` is the first three parts of the addresses, e.g. "10.77.0".
    explicit TestHosts(const QString &subnet);
    ~TestHosts();
    TestHosts(const TestHosts &) = delete;
    TestHosts &operator=(const TestHosts &) = delete;

    // Why hosts cannot be built here (not root, no ip tool), or an empty text.
    static QString unavailableReason();

    // Builds the switch and the hosts, in order; false (the failing ip command
    // was logged) when a step fails.
    bool create(const QStringList &hosts);

    // Limits what the host sends to `rate` (a tc rate, e.g. "24mbit"), so a
    // transfer from it runs long enough to be watched; false without tc.
    bool limitEgress(const QString &host, const QString &rate);

    // Takes the host's link down (as when its cable is pulled or its Wi-Fi
    // drops: what it sends and what is sent to it goes nowhere) or up again.
    bool setLinkUp(const QString &host, bool up);

    // Gives the host one more address in its subnet (e.g. "10.77.0.10").
    bool addAddress(const QString &host, const QString &address);
    // Gives the host this address in place of every one it has, as a new
    // lease of its DHCP server would.
    bool replaceAddress(const QString &host, const QString &address);

    QString ns(const QString &host) const;
    QString ip(const QString &host) const;

    // Runs `ip` with these arguments; false (and a warning) when it fails.
    static bool ipCommand(const QStringList &args);

private:
    QString device(const QString &host) const;

    QString m_prefix;
    QString m_subnet;
    QStringList m_hosts;
    QStringList m_namespaces;
};

} // namespace kvr::test
