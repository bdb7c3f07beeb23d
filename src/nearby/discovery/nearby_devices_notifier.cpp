#include "nearby/discovery/nearby_devices_notifier.h"

#include "core/identity/security_notifier.h"
#include "core/logging/in_app_logs.h"
#include "core/logging/logger.h"
#include "core/settings/persistence_service.h"
#include "core/util/task_runner.h"
#include "nearby/api_route.h"
#include "nearby/discovery/multicast_service.h"
#include "nearby/http/http_client_set.h"
#include "nearby/model/info_dto.h"

#include <QHash>
#include <QCoreApplication>
#include <QPointer>
#include <QPromise>

namespace kvr {

static const Logger log("NearbyDevices");

namespace {

using ScanRunner = TaskRunner<std::optional<Device>>;

// The runner of the latest scan of each local address's subnet.
QHash<QString, std::shared_ptr<ScanRunner>> &scanRunners()
{
    static QHash<QString, std::shared_ptr<ScanRunner>> runners;
    return runners;
}

QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

QFuture<void> failed(std::exception_ptr error)
{
    QPromise<void> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

} // namespace

QString NearbyDevicesNotifier::keyOf(const Device &device)
{
    if (device.did)
        return *device.did;
    if (!device.fingerprint.isEmpty())
        return device.fingerprint;
    // Peers that name no fingerprint are kept apart by their address.
    return QStringLiteral("ip:%1:%2").arg(device.ip).arg(device.port);
}

NearbyDevicesState NearbyDevicesNotifier::build()
{
    NearbyDevicesState s;
    for (const Device &device : container().read(persistenceProvider)->getDevices()) {
        // Stored devices are kept under their fingerprint, not their did.
        Device withoutDid = device;
        withoutDid.did.reset();
        const QString key = keyOf(withoutDid);
        const bool known = std::any_of(s.devices.begin(), s.devices.end(),
                                       [&](const KeyedDevice &e) { return e.key == key; });
        if (!known)
            s.devices.append({key, device});
    }
    return s;
}

QFuture<void> NearbyDevicesNotifier::registerDevice(const Device &device)
{
    NearbyDevicesState next = state();
    if (!device.fingerprint.isEmpty() && !next.onlineFPs.contains(device.fingerprint))
        next.onlineFPs.append(device.fingerprint);
    auto find = [&](const QString &key) {
        return std::find_if(next.devices.begin(), next.devices.end(), [&](const KeyedDevice &e) { return e.key == key; });
    };
    auto it = next.devices.end();
    if (device.did)
        it = find(*device.did);
    if (it == next.devices.end() && !device.fingerprint.isEmpty())
        it = find(device.fingerprint);
    if (it == next.devices.end() && !device.did && device.fingerprint.isEmpty())
        it = find(keyOf(device));
    if (it != next.devices.end())
        it->device = device;
    else
        next.devices.append({keyOf(device), device});
    setState(next);
    try {
        container().read(persistenceProvider)->setDevice(device);
    } catch (...) {
        return failed(std::current_exception());
    }
    return ready();
}

QFuture<void> NearbyDevicesNotifier::removeDevice(const Device &device)
{
    NearbyDevicesState next = state();
    next.devices.removeIf([&](const KeyedDevice &e) {
        return (!device.fingerprint.isEmpty() && e.key == device.fingerprint) || (device.did && e.key == *device.did)
            || (!device.did && device.fingerprint.isEmpty() && e.key == keyOf(device));
    });
    next.onlineFPs.removeAll(device.fingerprint);
    setState(next);
    try {
        container().read(persistenceProvider)->removeDevice(device);
    } catch (...) {
        return failed(std::current_exception());
    }
    return ready();
}

std::optional<Device> NearbyDevicesNotifier::getByDid(const QString &did) const
{
    for (const auto &entry : state().devices) {
        if (entry.device.did && *entry.device.did == did)
            return entry.device;
    }
    return std::nullopt;
}

void NearbyDevicesNotifier::clearFoundDevices()
{
    NearbyDevicesState next = state();
    next.onlineFPs.clear();
    setState(next);
}

QList<Device> NearbyDevicesNotifier::getDevices() const
{
    QList<Device> list;
    for (const auto &entry : state().devices) {
        if (!entry.device.did)
            continue;
        Device copy = entry.device;
        const bool online = !copy.fingerprint.isEmpty() && state().onlineFPs.contains(copy.fingerprint);
        copy.state = online ? kDeviceOnline : kDeviceOffline;
        list.append(copy);
    }
    std::stable_sort(list.begin(), list.end(), [](const Device &a, const Device &b) { return *a.state > *b.state; });
    QList<Device> unique;
    QStringList seen;
    for (const auto &device : list) {
        if (seen.contains(device.ip))
            continue;
        seen << device.ip;
        unique << device;
    }
    return unique;
}

void NearbyDevicesNotifier::startMulticastListener()
{
    container().read(multicastProvider)->startListener([this](const Device &device) {
        registerDevice(device).onFailed(this, [](const std::exception &e) {
            log.warning(QStringLiteral("Storing a discovered device failed"), QString::fromUtf8(e.what()));
        });
        container().read(discoveryLogsProvider)
            .addLog(QStringLiteral("[DISCOVER/UDP] %1 (%2, model: %3)")
                        .arg(device.alias, device.ip, modelText(device.deviceModel)));
    });
}

void NearbyDevicesNotifier::startMulticastScan() { container().read(multicastProvider)->sendAnnouncement(); }

void NearbyDevicesNotifier::setRunning(const QString &ip, bool running)
{
    NearbyDevicesState next = state();
    if (running)
        next.runningIps.append(ip);
    else
        next.runningIps.removeAll(ip);
    setState(next);
}

QFuture<void> NearbyDevicesNotifier::startScan(int port, const QString &localIp, bool https)
{
    if (state().runningIps.contains(localIp))
        return ready();
    setRunning(localIp, true);

    const QString prefix = localIp.section(QLatin1Char('.'), 0, 2) + QLatin1Char('.');
    const auto client = container().read(httpClientsProvider).state().scanClient;
    const QString fingerprint = container().read(securityProvider).state().certificateHash;
    QPointer<Container> c(&container());
    QList<ScanRunner::Task> tasks;
    for (int i = 0; i <= 255; ++i) {
        const QString address = prefix + QString::number(i);
        if (address == localIp)
            continue;
        tasks << [client, address, port, https, fingerprint, c]() -> QFuture<std::optional<Device>> {
            log.fine(QStringLiteral("Requesting ") + address);
            const QString url = targetRaw(ApiRoute::info, address, port, https) + QLatin1Char('?')
                + encodeQuery({{QStringLiteral("fingerprint"), fingerprint}});
            return client->get(url)
                .then(qApp,
                      [address, port, https, c](const HttpResponse &response) -> std::optional<Device> {
                          const Device device = fromJsonText<InfoDto>(response.body).toDevice(address, port, https);
                          if (!c)
                              return std::nullopt;
                          c->read(discoveryLogsProvider)
                              .addLog(QStringLiteral("[DISCOVER/TCP] %1 (%2, model: %3)")
                                          .arg(device.alias, address, modelText(device.deviceModel)));
                          return device;
                      })
                .onFailed(qApp, [] { return std::optional<Device>(); });
        };
    }
    auto &runners = scanRunners();
    if (auto old = runners.value(localIp))
        old->stop();
    auto runner = std::make_shared<ScanRunner>(tasks);
    runners.insert(localIp, runner);

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QPointer<NearbyDevicesNotifier> self(this);
    runner->listen(
        [self](const std::optional<Device> &device) {
            if (self && device) {
                self->registerDevice(*device).onFailed(self, [](const std::exception &e) {
                    log.warning(QStringLiteral("Storing a scanned device failed"), QString::fromUtf8(e.what()));
                });
            }
        },
        [self, localIp, promise] {
            if (self)
                self->setRunning(localIp, false);
            promise->finish();
        });
    return promise->future();
}

} // namespace kvr
