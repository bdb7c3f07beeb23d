/*
 * Binds each peer route to its handler, and answers the identity, registration, connection and
 * show routes itself, while offers, uploads and messages go to the session, upload and message
 * controllers. A peer that registers or connects is first recorded by the nearby devices notifier.
 * Only when that succeeds does a continuation run in the server notifier's context, note the
 * connection and build the reply from this device's current state. A record refused as a conflict
 * skips that continuation and becomes a 409.
 */
#include "nearby/server/receive_controller.h"

#include "core/identity/device_info.h"
#include "core/logging/in_app_logs.h"
#include "core/logging/logger.h"
#include "core/shell/window_visibility.h"
#include "nearby/api_route.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/model/connect_dto.h"
#include "nearby/model/info_dto.h"
#include "model/nearby/peer_bounds.h"
#include "nearby/model/register_dto.h"
#include "nearby/network/network_state_notifier.h"
#include "nearby/server/server_notifier.h"

namespace kvr {

static const Logger log("ReceiveController");

namespace {

// Bodies these routes read into memory: an offer lists every offered file;
// a message carries a text or a clipboard content. The other routes take the
// server's small default.
constexpr qint64 kOfferBodyLimit = 16 * 1024 * 1024;
constexpr qint64 kMessageBodyLimit = messageBodyLimit;

} // namespace

Container &ReceiveController::container() const { return m_server.owner(); }

// The handlers capture this controller by pointer, so it has to outlive the router's use of them.
// The setup is copied into those that need it: a later change of alias, port or fingerprint
// reaches them only when routes are installed again with a new setup.
void ReceiveController::installRoutes(HttpRouter &router, const Setup &setup)
{
    router.get(apiRouteV2Path(ApiRoute::info), [this, setup](const HttpServerRequest &request) {
        return QtFuture::makeReadyFuture(info(setup, request));
    });
    router.post(apiRouteV2Path(ApiRoute::register_),
                [this, setup](const HttpServerRequest &request) { return registerPeer(setup, request); });
    // The gate refuses an offer while another session blocks it. prepareUpload checks the same
    // again, because several offers can pass the gate and another may have taken the session
    // before this one's handler runs.
    router.add({.method = "POST",
                .path = apiRouteV2Path(ApiRoute::prepareUpload),
                .handler =
                    [this, setup](const HttpServerRequest &request) {
                        return m_session.prepareUpload({setup.port, setup.https}, request);
                    },
                .bodyLimit = kOfferBodyLimit,
                .gate = [this](const HttpServerRequest &request) { return m_session.admitOffer(request); },
                .early = {}});
    // A file is taken as a stream, so the limits above, meant for bodies held in memory, are not
    // used here.
    router.add({.method = "POST",
                .path = apiRouteV2Path(ApiRoute::upload),
                .handler = [this](const HttpServerRequest &request) { return m_upload.upload(request); },
                .bodyMode = BodyMode::streamed,
                .bodyLimit = -1,
                .gate = {},
                .early = [this](const HttpServerRequest &request) { return m_upload.uploadEarly(request); }});
    router.post(apiRouteV2Path(ApiRoute::cancel), [this](const HttpServerRequest &request) {
        return QtFuture::makeReadyFuture(m_session.cancelRoute(request));
    });
    router.post(apiRouteV2Path(ApiRoute::show), [this, setup](const HttpServerRequest &request) {
        return QtFuture::makeReadyFuture(show(setup, request));
    });
    router.post(apiRouteV2Path(ApiRoute::connect),
                [this](const HttpServerRequest &request) { return connectPeer(request); });
    router.add({.method = "POST",
                .path = apiRouteV2Path(ApiRoute::directMessage),
                .handler = [this](const HttpServerRequest &request) { return m_messages.directMessage(request); },
                .bodyLimit = kMessageBodyLimit,
                .gate = {},
                .early = {}});
    router.add({.method = "POST",
                .path = apiRouteV2Path(ApiRoute::syncClipboard),
                .handler = [this](const HttpServerRequest &request) { return m_messages.syncClipboard(request); },
                .bodyLimit = kMessageBodyLimit,
                .gate = {},
                .early = {}});
    router.post(apiRouteV2Path(ApiRoute::requestClipboardSetting),
                [this](const HttpServerRequest &request) { return m_messages.requestClipboardSetting(request); });
    // The answer is constant: that the request got through is all the peer learns from it.
    router.post(apiRouteV2Path(ApiRoute::isConnect), [](const HttpServerRequest &) {
        return QtFuture::makeReadyFuture(
            HttpServerResponse::json(200, QJsonObject{{QStringLiteral("is-connect"), true}}));
    });
}

namespace {

// Shared by the info and register replies. Device details and addresses are read on each call, so
// a changed network shows in the next reply, while alias and fingerprint are those the routes were
// installed with.
InfoDto ownInfo(Container &c, const QString &alias, const QString &fingerprint)
{
    const DeviceInfoResult &device = c.read(deviceInfoProvider).state();
    InfoDto dto;
    dto.alias = alias;
    dto.version = QStringLiteral("2.0");
    dto.deviceModel = device.deviceModel;
    dto.deviceType = LenientDeviceType(device.deviceType);
    dto.fingerprint = fingerprint;
    dto.download = c.read(deviceFullInfoProvider).state().download.value;
    dto.did = device.deviceId;
    dto.allIps = c.read(networkStateProvider).state().localIps;
    return dto;
}

} // namespace

HttpServerResponse ReceiveController::info(const Setup &setup, const HttpServerRequest &request) const
{
    // The query value is optional, and an absent one equals no string: a request without a
    // fingerprint gets the info, and only one carrying this device's own gets 412.
    if (request.queryValue(QStringLiteral("fingerprint")) == setup.fingerprint)
        return HttpServerResponse::refusal(412, QStringLiteral("Self-discovered"));
    return HttpServerResponse::json(200, toJson(ownInfo(container(), setup.alias, setup.fingerprint)));
}

QFuture<HttpServerResponse> ReceiveController::registerPeer(const Setup &setup, const HttpServerRequest &request)
{
    RegisterDto dto;
    Device peer;
    try {
        dto = fromJsonText<RegisterDto>(request.body);
        // Checked before anything is recorded, so that this device does not enter itself among its
        // nearby devices.
        if (dto.fingerprint == setup.fingerprint)
            return QtFuture::makeReadyFuture(HttpServerResponse::refusal(412, QStringLiteral("Self-discovered")));
        // The peer's address is taken from the connection, not from the body. The conversion stays
        // inside the try, so a JsonError it throws is answered 400 like one from parsing.
        peer = dto.toDevice(request.remoteAddress, setup.port, setup.https);
    } catch (const JsonError &) {
        return QtFuture::makeReadyFuture(HttpServerResponse::refusal(400, QStringLiteral("Request body malformed")));
    }
    Container &c = container();
    // The continuation may run after this function has returned, so it holds copies of the peer's
    // values and not references to the request or the local record. It is skipped when
    // registration fails, which leaves a refused peer's connection unnoted.
    return refusingConflicts(
        c.read(nearbyDevicesProvider)
            .registerDevice(peer, NearbyDevicesNotifier::Source::connection, request.clientFingerprint)
            .then(&m_server,
                  [&c, setup, alias = peer.alias, did = peer.did.value_or(QString()), ip = request.remoteAddress,
                   presented = request.clientFingerprint] {
                      c.read(nearbyDevicesProvider).noteConnection(did, ip, presented);
                      c.read(discoveryLogsProvider)
                          .addLog(QStringLiteral("[DISCOVER/TCP] Received \"/register\" HTTP request: %1 (%2)")
                                      .arg(alias, ip));
                      InfoDto reply = ownInfo(c, setup.alias, setup.fingerprint);
                      // ownInfo fills in the local addresses for the info route; the register
                      // reply goes out without them.
                      reply.allIps.reset();
                      return HttpServerResponse::json(200, toJson(reply));
                  }));
}

// Only DeviceConflictError is turned into an answer. A successful response passes through
// unchanged, and any other exception stays in the returned future for its consumer.
QFuture<HttpServerResponse> ReceiveController::refusingConflicts(QFuture<HttpServerResponse> answer)
{
    // A record that would change a known device without proving to be it
    // (or that finds no room) is refused; the known record stays.
    return answer.onFailed(&m_server,
                           [](const DeviceConflictError &e) { return HttpServerResponse::refusal(409, e.message()); });
}

HttpServerResponse ReceiveController::show(const Setup &setup, const HttpServerRequest &request) const
{
    const auto token = request.queryValue(QStringLiteral("token"));
    // Without a configured token every request is refused, even one that sends an empty token,
    // which would otherwise compare equal.
    if (!token || setup.showToken.isEmpty() || *token != setup.showToken)
        return HttpServerResponse::refusal(403, QStringLiteral("Invalid token"));
    // A failure to raise the window is only logged. The 200 therefore tells the caller that its
    // token was accepted, not that the window is visible.
    try {
        showFromTray();
    } catch (const std::exception &e) {
        log.severe(QStringLiteral("Failed to show from tray"), QString::fromUtf8(e.what()));
    }
    return HttpServerResponse::json(200);
}

QFuture<HttpServerResponse> ReceiveController::connectPeer(const HttpServerRequest &request)
{
    // A body of the wrong shape throws here and is answered 500.
    ConnectDto dto = fromJsonText<ConnectDto>(request.body);
    // The record describes the peer as it sees itself; the address it is
    // reached on is the one the request came from.
    dto.device.ip = request.remoteAddress;
    // Bounding comes after the address is set and before the record is used, so that both the
    // registration and the device id captured below come from the bounded record.
    dto.device = boundedPeer(std::move(dto.device));
    Container &c = container();
    return refusingConflicts(
        c.read(nearbyDevicesProvider)
            .registerDevice(dto.device, NearbyDevicesNotifier::Source::connection, request.clientFingerprint)
            .then(&m_server,
                  [&c, type = dto.connectionType, did = dto.device.did.value_or(QString()), ip = request.remoteAddress,
                   presented = request.clientFingerprint] {
                      c.read(nearbyDevicesProvider).noteConnection(did, ip, presented);
                      // The reply pairs this device's full info, read once the peer is registered,
                      // with the connection type the peer sent, returned unchanged.
                      ConnectDto reply{c.read(deviceFullInfoProvider).state(), type};
                      return HttpServerResponse::json(200, toJson(reply));
                  }));
}

} // namespace kvr
