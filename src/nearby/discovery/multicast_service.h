#pragma once

#include "core/state/container.h"
#include "nearby/api_route.h"
#include "nearby/discovery/announcement_receiver.h"
#include "model/nearby/direct_message_entry.h"
#include "nearby/http/lan_http_client.h"
#include "nearby/model/connect_dto.h"
#include "nearby/model/multicast_dto.h"
#include "nearby/model/register_dto.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

namespace kvr {

class AnnouncementAnswers;

// Makes this device known on the local network by UDP multicast, learns the
// other peers from their announcements and answers them; also makes the
// short calls to a single peer (liveness probe, connect by address).
// Datagrams are received and read on a thread of their own
// (AnnouncementReceiver), which bounds what each source may send; the
// devices reach the main thread in batches, and the answers run a few at a
// time (AnnouncementAnswers).
class MulticastService : public QObject {
    Q_OBJECT
public:
    explicit MulticastService(Container &container);
    ~MulticastService() override;

    // Starts listening on every network interface and announces this device,
    // and again whenever its LAN server starts anew; each foreign
    // announcement or answer is handed to onDevice (main thread). A second
    // call logs "Already listening to multicast" and does nothing. The
    // listener follows changes of the group, the interfaces and this device's
    // fingerprint, and runs on the port and scheme of the LAN server
    // (discoveryPort).
    void startListener(std::function<void(const Device &)> onDevice);
    bool isListening() const { return m_listening; }

    // Announces this device in three rounds (after 100 ms, 500 ms and 2 s),
    // each telling it as it is then. A call made before the first round of
    // an announcement to the same group went out joins that announcement.
    // Peers answer at once, with a request to this device's server: a first
    // round due while the LAN server is starting waits for its start to end,
    // but no longer than kStartWaitMs (a start that does not end announces
    // as things are; the server announces again once it serves).
    QFuture<void> sendAnnouncement();
    static constexpr int kStartWaitMs = 5000;
    // Whether the last announcement named exactly these addresses (its
    // first round).
    bool announcedFrom(const QStringList &addresses) const;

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

    // Registers this device, as it serves now, with every device of the
    // history at the address, port and scheme it was last seen at (as the
    // nearby list holds it; over HTTPS only with the certificate it proved
    // there), and takes each answer as a record of that device there
    // (judged as any record is). The asks are paced (one every kAskPaceMs, a
    // few at once, each ended by the call-back client's time-outs) and each
    // spends its address's allowance of announcement answers (mayCall); an
    // endpoint is asked again only kAskSpacingMs after its last ask began,
    // unless this device serves elsewhere since; endpoints still waiting
    // from an earlier call keep their place. Devices that know each other
    // listen on their own ports, where announcements on another port never
    // reach: asked where it was last seen, a device learns where this one
    // serves now, and one that answers there shows as online here. Nothing
    // while the server is stopped.
    void askKnownDevices();
    static constexpr int kAskSpacingMs = 10000;
    static constexpr int kAskPaceMs = 50;

    // One more call to the address because of what was announced: spends
    // from its allowance of announcement answers; false when none is left.
    bool mayCall(const QString &address);

    // The announcement waits; tests shorten them.
    static void setAnnouncementDelays(QList<int> delaysMs);
    // How long a first round waits for the server's start; tests shorten it.
    static void setStartWait(int ms);

private:
    // The port discovery listens and announces on, and the scheme peers
    // without one are taken to use: the running server's, so that a port
    // typed in the settings moves discovery only with the server's restart;
    // while no server runs, the ones discovery already has (the settings'
    // before it first ran).
    std::pair<quint16, bool> discoveryPort() const;
    void rebindListener();
    // Follows the history: the ports its devices were last seen on (at most
    // kMaxKnownPorts, this device's own among them) and their fingerprints.
    void followKnownDevices();
    static constexpr qsizetype kMaxKnownPorts = 8;
    void onReceived(const AnnouncementReceiver::Batch &batch);
    static HttpRequest registerRequest(const Device &peer, const RegisterDto &own);
    // The answer to one announcement; finishes when it is over.
    QFuture<void> answerAnnouncement(const Device &peer);
    void askNextDevices();
    void askDevice(const Device &known);
    void takeAnswer(const Device &asked, const HttpResponse &response);
    void sendUdpAnswer();
    void discoveryLog(const QString &text) const;
    QString ownFingerprint() const;
    QFuture<HttpResponse> postMessage(ApiRoute route, const Device &device, const DirectMessageEntry &entry);

    Container &m_container;
    bool m_listening = false;
    bool m_serving = false;                     // the LAN server ran when last looked at
    std::deque<Device> m_toAsk;                 // known devices to register with, in order
    QSet<QString> m_queued;                     // their endpoints
    int m_asking = 0;                           // of them, those being asked now
    QTimer *m_askPace = nullptr;                // the next ask's turn
    QHash<QString, qint64> m_askedAt;           // endpoint (ip|port|https) → when it was last asked (monotonic)
    std::pair<int, bool> m_askedFrom{0, false}; // where this device served when it asked them
    QList<quint16> m_knownPorts;
    QSet<QString> m_knownFingerprints;
    QSet<QString> m_announcedFrom; // the addresses the last announcement named
    std::function<void(const Device &)> m_onDevice;
    std::unique_ptr<AnnouncementReceiver> m_receiver;
    AnnouncementReceiver::Binding m_binding;
    QStringList m_listenInterfaces;
    AnnouncementAnswers *m_answers = nullptr;
    struct Announcing;
    std::weak_ptr<Announcing> m_announcing;
};

inline const ValueProvider<std::shared_ptr<MulticastService>> multicastProvider{
    "multicastProvider", [](Container &c) { return std::make_shared<MulticastService>(c); }};

} // namespace kvr
