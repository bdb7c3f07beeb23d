/*
 * Asks the desktop's screen saver service for an inhibition and gives it back later. acquire()
 * sends an asynchronous Inhibit whose reply handler stores the cookie in a Hold shared with the
 * object; release() marks that Hold as released and returns the cookie if it has already come.
 * Whichever of the two runs second sends UnInhibit, so a grant is returned whether it arrives
 * before or after the release.
 */
#include "platform/linux/screen_keep_awake.h"

#include "core/logging/logger.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QPointer>

#include <optional>

namespace kvr {

namespace {
const Logger log("KeepAwake");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

void unInhibit(QDBusConnection &bus, uint cookie)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(ScreenKeepAwake::service),
                                                       QString::fromLatin1(ScreenKeepAwake::path), kInterface,
                                                       QStringLiteral("UnInhibit"));
    call << cookie;
    // NoBlock sends the call without waiting: the reply is not used, and the destructor can lead
    // here.
    bus.call(call, QDBus::NoBlock);
    log.info(QStringLiteral("Screen saver allowed again"));
}
} // namespace

// One Inhibit request. It outlives the holder while the service has not
// answered yet, so that a cookie granted after release() is given back at once.
struct ScreenKeepAwake::Hold {
    // A copy, since the holder and its own connection member may be gone when the reply comes.
    QDBusConnection bus;
    bool released = false;
    std::optional<uint> cookie;
};

ScreenKeepAwake::ScreenKeepAwake(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus)) {}

ScreenKeepAwake::~ScreenKeepAwake() { release(); }

bool ScreenKeepAwake::acquire()
{
    // A request still waiting for its answer counts too, so a repeated call sends no second
    // Inhibit.
    if (m_hold && !m_hold->released)
        return true;
    const QString name = QString::fromLatin1(service);
    // The order matters: interface() is checked for null before it is asked about the name.
    if (!m_bus.isConnected() || !m_bus.interface() || !m_bus.interface()->isServiceRegistered(name).value()) {
        log.info(QStringLiteral("No screen saver service on the session bus; the display may sleep"));
        emit failed(QStringLiteral("%1 is not available").arg(name));
        return false;
    }
    auto hold = std::make_shared<Hold>(Hold{m_bus, false, std::nullopt});
    m_hold = hold;
    QDBusMessage call =
        QDBusMessage::createMethodCall(name, QString::fromLatin1(path), kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("青禾渡") << QStringLiteral("文件传输中");
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000));
    // The watcher has no parent and is its own context, so the handler runs even after this object
    // is destroyed; only the signal needs the object.
    QPointer<ScreenKeepAwake> self(this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [hold, watcher, self] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            if (self && !hold->released)
                emit self->failed(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
            return;
        }
        hold->cookie = reply.arguments().constFirst().toUInt();
        // Released while waiting: m_hold no longer points to this Hold, so the cookie has to be
        // returned here.
        if (hold->released) {
            unInhibit(hold->bus, *hold->cookie);
            return;
        }
        log.info(QStringLiteral("Screen saver inhibited"));
    });
    return true;
}

void ScreenKeepAwake::release()
{
    if (!m_hold)
        return;
    m_hold->released = true;
    if (m_hold->cookie)
        unInhibit(m_hold->bus, *m_hold->cookie);
    m_hold.reset();
}

bool ScreenKeepAwake::isHeld() const { return m_hold && !m_hold->released && m_hold->cookie; }

} // namespace kvr
