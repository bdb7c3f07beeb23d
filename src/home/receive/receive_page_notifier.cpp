/*
 * Assembles the state shown for an incoming offer. The receive session and the file selection go
 * through buildReceiveView, then a waiting offer gets a notice about its sender. The account's
 * device list is a third dependency, since the notice is derived from it as well.
 */
#include "home/receive/receive_page_notifier.h"

#include "cloud/account/cloud_devices_notifier.h"
#include "core/i18n/translations.h"
#include "nearby/discovery/claimed_origin.h"
#include "nearby/server/server_notifier.h"

namespace kvr {

ReceiveViewState ReceivePageNotifier::build()
{
    auto &server = container().read(serverProvider);
    auto &selection = container().read(selectedReceivingFilesProvider);
    auto &roster = container().read(cloudDeviceProvider);
    rebuildOn(server);
    rebuildOn(selection);
    rebuildOn(roster);
    const auto &state = server.state();
    ReceiveViewState view = buildReceiveView(state ? state->session : std::nullopt, selection.state());
    // A view built without a session still has waiting at its default of true, so the session has
    // to be tested here before its sender is read.
    if (view.waiting && state && state->session) {
        const Device &sender = state->session->sender;
        QStringList notices;
        // One of the account's devices that proved the account's certificate
        // is never asked: this sender only names one.
        if (roster.isMyDevice(sender))
            notices << t().text(QStringLiteral("ownDeviceTrust"),
                                QStringLiteral("注意：此设备自称是你账号中的设备，但没有证明账号为它登记的证书，不"
                                               "被当作你的设备。"));
        if (const QString origin = unprovenOriginNotice(container(), sender.did.value_or(QString()), sender.ip);
            !origin.isEmpty())
            notices << origin;
        view.senderNotice = notices.join(QLatin1Char('\n'));
    }
    return view;
}

} // namespace kvr
