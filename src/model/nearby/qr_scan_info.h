#pragma once

#include "model/record/record.h"

namespace kvr {

// The payload of the device QR code.
struct QRScanInfo {
    QString source = QStringLiteral("kvr");
    QString type = QStringLiteral("qr-connect");
    QString ip;
    qint64 port = 0;
    bool https = false;
    QString version;
    QStringList ips;

    bool operator==(const QRScanInfo &) const = default;
};
KVR_RECORD(QRScanInfo, (source, type, ip, port, https, version, ips))

} // namespace kvr
