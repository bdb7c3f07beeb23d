#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QString>

namespace kvr::test {

// What assistive technology sees of a program that runs on a test desktop:
// its windows' controls, read from the accessibility bus (AT-SPI) by their
// shown names, and pressed there, as a person who uses a screen reader does.
// Lets a test answer the questions a program asks its user without reaching
// into the program (the built executable, say).
//
// The desktop's session bus starts the accessibility bus on demand
// (at-spi-bus-launcher); a program on that desktop shows itself there once
// accessibility is switched on (switchOn, before the program starts).
class ScreenReader {
public:
    // One control: where the program shows it on the accessibility bus.
    struct Control {
        QString service;
        QDBusObjectPath path;
        bool operator==(const Control &) const = default;
    };

    // Switches accessibility on for the desktop of this session bus, as a
    // desktop does when a screen reader runs. False (and a warning) when the
    // accessibility bus does not answer.
    static bool switchOn(const QString &sessionBus);

    // Reads the programs of the desktop of this session bus. `program` is the
    // application name the program shows (its executable's name).
    ScreenReader(const QString &sessionBus, const QString &program);
    ~ScreenReader();
    ScreenReader(const ScreenReader &) = delete;
    ScreenReader &operator=(const ScreenReader &) = delete;

    // The buttons named `name` that the program shows now and that can be
    // pressed (enabled), in the order of its windows' trees. Empty while the
    // program has not shown itself on the bus.
    QList<Control> buttons(const QString &name);
    // Presses the button as a keyboard does: the button takes the focus
    // (its accessible action) and the space bar goes to it. False when the
    // button is gone.
    bool press(const Control &control);
    // Presses and lets go of a key (an X key symbol, as XK_Escape) on the
    // display, through the accessibility bus's device event controller.
    bool key(uint keySymbol);

private:
    bool findProgram();
    void collect(const Control &root, const QString &name, QList<Control> &found);

    QString m_program;
    QString m_connectionName;
    QDBusConnection m_bus;
    Control m_root;
};

} // namespace kvr::test
