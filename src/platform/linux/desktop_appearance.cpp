/*
 * Keeps an optional dark or light preference in step with the desktop portal. The constructor
 * subscribes to changes and then asks for the current value; the reply and later signals both end
 * in apply, which unwraps the value, maps it and announces a real difference. Without a bus
 * connection the preference stays empty.
 */
#include "platform/linux/desktop_appearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace kvr {

namespace {
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
} // namespace

DesktopAppearance::DesktopAppearance(QDBusConnection bus, QObject *parent)
    : AppearanceSource(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    // Matched by path and interface: the portal's owner may change while we run.
    m_bus.connect(QString(), kPortalPath, kSettings, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QDBusMessage)));
    // Sent after subscribing, so a change made in the meantime is not missed. The call is
    // asynchronous and does not hold up construction; an error or no answer within 3000 ms leaves
    // the preference as it is.
    QDBusMessage read = QDBusMessage::createMethodCall(kPortal, kPortalPath, kSettings, QStringLiteral("Read"));
    read << kGroup << kKey;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        // The watcher is the sender of the running signal, so its deletion waits for the event
        // loop.
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            apply(reply.arguments().constFirst());
    });
}

void DesktopAppearance::onSettingChanged(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    // The same signal reports other settings too, so the group and key are checked before the
    // value is used.
    if (args.size() == 3 && args[0].toString() == kGroup && args[1].toString() == kKey)
        apply(args[2]);
}

void DesktopAppearance::apply(const QVariant &value)
{
    // Read answers the value wrapped in one more variant than SettingChanged.
    QVariant v = value;
    // Peels off however many wrappers there are: a variant holding a variant holding 1 ends as
    // plain 1.
    while (v.canConvert<QDBusVariant>() && v.metaType() == QMetaType::fromType<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    std::optional<bool> next;
    bool ok = false;
    // 1 gives true and 2 gives false; 0, a higher number or a value that is not a number leaves
    // the preference empty.
    const uint scheme = v.toUInt(&ok);
    if (ok && scheme == 1)
        next = true;
    else if (ok && scheme == 2)
        next = false;
    // Two empty values are equal as well, so a first answer of "no preference" emits nothing.
    if (next == m_prefersDark)
        return;
    m_prefersDark = next;
    emit changed();
}

} // namespace kvr
