/*
 * Turns the cloud's record of a device into the local-network one, reading the type from its name.
 */
#include "cloud/model/cloud_device.h"

namespace kvr {

DeviceType convertDeviceType(const QString &name)
{
    // A type missing from this list would read as unknown, even when its name matches exactly.
    for (DeviceType type : {DeviceType::mobile, DeviceType::desktop, DeviceType::web, DeviceType::headless,
                            DeviceType::unknown, DeviceType::server}) {
        if (enumName(type).compare(name, Qt::CaseInsensitive) == 0)
            return type;
    }
    return DeviceType::unknown;
}

Device CloudDevice::toDevice() const
{
    // The cloud-only fields id, uuid, allIps and userId are left behind.
    Device d;
    d.did = did;
    d.ip = ip;
    d.version = version;
    d.port = port;
    d.https = https;
    d.fingerprint = fingerprint;
    d.alias = alias;
    d.deviceModel = deviceModel;
    d.deviceType = convertDeviceType(deviceType);
    return d;
}

} // namespace kvr
