#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace kvr::test {

// A desktop of the test's own for a program that needs a display: an Xvfb
// display and a session bus, with a runtime folder of their own, where the
// session bus starts the accessibility bus (at-spi-bus-launcher) when a
// program or a screen reader asks for it. Everything ends with the object.
class TestDesktop {
public:
    TestDesktop() = default;
    ~TestDesktop();
    TestDesktop(const TestDesktop &) = delete;
    TestDesktop &operator=(const TestDesktop &) = delete;

    // Why the desktop cannot be made here (Xvfb, dbus-daemon or the
    // accessibility bus missing), or an empty text.
    static QString unavailableReason();

    // Starts the display and the bus; false (and a warning) when one fails.
    bool start();

    QString display() const { return m_display; }
    QString sessionBus() const { return m_sessionBus; }
    // What a program started on this desktop needs in its environment: the
    // display, the X platform, the session bus and the runtime folder.
    void addTo(QProcessEnvironment &environment) const;

private:
    QTemporaryDir m_runtime;
    QProcess m_xvfb;
    QProcess m_bus;
    QString m_display;
    QString m_sessionBus;
};

} // namespace kvr::test
