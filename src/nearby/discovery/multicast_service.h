#pragma once

#include "core/state/container.h"
#include "nearby/api_route.h"
#include "nearby/history/direct_message_entry.h"
#include "nearby/http/lan_http_client.h"
#include "nearby/model/connect_dto.h"
#include "nearby/model/multicast_dto.h"
#include "nearby/model/register_dto.h"

#include <QFuture>
#include <QNetworkInterface>
#include <QObject>
#include <QUdpSocket>

#include <functional>
#include <memory>

namespace kvr {

// Makes this device known on the local network by UDP multicast, learns the
// other peers from their announcements and answers them; also makes the
// short calls to a single peer (liveness probe, connect by address).
class MulticastService : public QObject {
    Q_OBJECT
public:
    explicit MulticastService(Container &container);
    ~MulticastService() override;

    // Starts listening on every network interface and announces this device;
    // each foreign announcement or answer is handed to onDevice. A second
    // call logs "Already listening to multicast" and does nothing. The
    // listener follows changes of the port, the group and the interfaces.
    void startListener(std::function<void(const Device &)> onDevice);
    bool isListening() const { return m_listening; }

    // Announces this device in three rounds (after 100 ms, 500 ms and 2 s).
    QFuture<void> sendAnnouncement();

    // The liveness probe of a URL: true only when the reply is a JSON object
    // holding "is-connect": true. Never fails.
    QFuture<bool> isUrlConnect(const QString &url, const QString &fingerprint);
    // The URL of `route` on `device`: with several addresses, the first that
    // answers a liveness probe (the device's ip tried first, then the listed
    // addresses that lie in this device's own subnets), else its ip.
    QFuture<QString> target(ApiRoute route, const Device &device, const QueryList &query = {});
    // Whether the device answers the liveness probe. Never fails.
    QFuture<bool> isConnect(const Device &device);
    // The connect exchange with a device entered by address; registers the
    // device the reply describes. Fails with the request's error.
    QFuture<ConnectDto> connect(const Device &ownDevice, bool https, const QString &ip, int port);

    // Posts a text or clipboard message to the peer; fails with the request's
    // error (also logged in the discovery log).
    QFuture<HttpResponse> sendDirectMessage(const Device &device, const DirectMessageEntry &entry);
    // Posts a clipboard content to the peer's sync route; as sendDirectMessage.
    QFuture<HttpResponse> syncClipboard(const Device &device, const DirectMessageEntry &entry);
    // Asks the peer to allow clipboard sync with this device (or tells it that
    // sync ends) and stores its decision for the peer; answers that decision.
    // Never fails: a failure is logged and answers false. Turning sync off
    // always stores false, whether the peer answered or not.
    QFuture<bool> enableClipboardSync(const Device &peer, const Device &ownDevice, bool enable);

    // This device's announcement record.
    MulticastDto ownAnnouncement(bool announcement) const;
    // This device as it describes itself to peers.
    Device ownPeer() const;

    // The announcement waits; tests shorten them.
    static void setAnnouncementDelays(QList<int> delaysMs);

private:
    struct BoundSocket {
        QNetworkInterface iface;
        QUdpSocket *socket;
    };
    QList<BoundSocket> makeSockets(const QString &group, std::optional<quint16> port);
    void rebindListener();
    void onReadyRead(QUdpSocket *socket);
    void handleDatagram(const QByteArray &data, const QString &sender);
    void answerAnnouncement(const Device &peer);
    void sendUdpAnswer(const Device &peer);
    void discoveryLog(const QString &text) const;
    QString ownFingerprint() const;
    QFuture<HttpResponse> postMessage(ApiRoute route, const Device &device, const DirectMessageEntry &entry);

    Container &m_container;
    bool m_listening = false;
    std::function<void(const Device &)> m_onDevice;
    QList<BoundSocket> m_listenSockets;
    QString m_listenGroup;
    int m_listenPort = -1;
    bool m_defaultHttps = false;
    QStringList m_listenInterfaces;
    // The same datagram arrives once per joined socket on Linux.
    QHash<QString, qint64> m_recent;
};

inline const ValueProvider<std::shared_ptr<MulticastService>> multicastProvider{
    "multicastProvider", [](Container &c) { return std::make_shared<MulticastService>(c); }};

} // namespace kvr
