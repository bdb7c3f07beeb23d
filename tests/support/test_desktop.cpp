/*
 * Brings up an X display and a private session bus as two child processes and passes their
 * addresses on to programs under test. The order in start() matters: the bus gets the display's
 * name in its environment, so Xvfb comes first. addTo() only has useful values to give once
 * start() has returned true. The destructor ends the bus before the display its services use.
 */
#include "support/test_desktop.h"

#include "support/xvfb_display.h"

#include <QDebug>
#include <QFile>
#include <QStandardPaths>

namespace kvr::test {

namespace {

const QString kLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

// Does nothing for a process that is not running, so the destructor also works after a start()
// that failed halfway.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

QString TestDesktop::unavailableReason()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        return QStringLiteral("Xvfb is not installed");
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return QStringLiteral("dbus-daemon is not installed");
    // Checked by its full path, since findExecutable() searches PATH, where libexec folders
    // normally are not.
    if (!QFile::exists(kLauncher))
        return QStringLiteral("the accessibility bus (at-spi2-core) is not installed");
    return {};
}

TestDesktop::~TestDesktop()
{
    // The accessibility bus and its registry end with the session bus.
    stop(m_bus);
    stop(m_xvfb);
}

bool TestDesktop::start()
{
    if (!m_runtime.isValid())
        return false;
    m_display = startXvfb(m_xvfb, QStringLiteral("1280x800x24"));
    if (m_display.isEmpty()) {
        qWarning() << "Xvfb did not start";
        return false;
    }

    // What the bus starts on demand (the accessibility bus) runs on this
    // display and keeps its sockets in this desktop's runtime folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_runtime.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    m_bus.setProcessEnvironment(environment);
    // Keeps the daemon's error output apart, so that only the address is read below.
    m_bus.setProcessChannelMode(QProcess::SeparateChannels);
    m_bus.setReadChannel(QProcess::StandardOutput);
    // With --nofork the daemon stays the direct child, which stop() can then end;
    // --print-address=1 writes its address to standard output.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                 QStringLiteral("--print-address=1")});
    if (!m_bus.waitForStarted(10000))
        return false;
    QByteArray address;
    // The address may arrive in pieces, so reading goes on to the newline that ends it. The 10 s
    // limit applies to each wait, not to the whole loop.
    while (!address.endsWith('\n') && m_bus.waitForReadyRead(10000))
        address += m_bus.readAllStandardOutput();
    m_sessionBus = QString::fromUtf8(address.trimmed());
    if (m_sessionBus.isEmpty())
        qWarning() << "the session bus did not start";
    return !m_sessionBus.isEmpty();
}

// Replaces any platform or bus the environment already names. HOME is left alone here, unlike in
// the environment of the bus.
void TestDesktop::addTo(QProcessEnvironment &environment) const
{
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionBus);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
}

} // namespace kvr::test
