#pragma once

#include <QDBusConnection>
#include <QObject>

#include <memory>

namespace kvr {

// Keeps the display from blanking while held, through the freedesktop
// ScreenSaver service (org.freedesktop.ScreenSaver Inhibit/UnInhibit on the
// session bus). Without that service it does nothing; the reason is reported
// through failed(). Released by release() or when destroyed.
class ScreenKeepAwake : public QObject {
    Q_OBJECT
public:
    explicit ScreenKeepAwake(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~ScreenKeepAwake() override;

    // Asks the service to inhibit the screen saver; answers false (and emits
    // failed) when the service is absent. The answer of the service arrives
    // later; a refusal is reported through failed().
    bool acquire();
    // Gives the inhibition back; nothing when none is held.
    void release();
    // True once the service has granted the inhibition and until release().
    bool isHeld() const;

    static constexpr const char *service = "org.freedesktop.ScreenSaver";
    static constexpr const char *path = "/org/freedesktop/ScreenSaver";

signals:
    void failed(const QString &error);

private:
    struct Hold;
    QDBusConnection m_bus;
    std::shared_ptr<Hold> m_hold;
};

} // namespace kvr
