#pragma once

#include "model/nearby/device.h"

#include <QObject>

namespace kvr {

class Container;

// What the person is told of how one of the account's devices stands on the
// local network (ownDeviceStanding), in one sentence that says what would
// let this device verify it there and, where it is seen unproven, where what
// the person sends goes (the local network's road to its address, chosen;
// the automatic one by cloud); empty where it is verified, not seen there,
// or not one of the account's devices.
QString ownDeviceLanHint(Container &container, const QString &did);

// A certificate's fingerprint as a person compares it: whole, in groups of
// four characters.
QString groupedFingerprint(const QString &fingerprint);

// How this device knows one of the account's devices, as its conversation
// info shows it (QML type `OwnDeviceTrust`, import Qinghedu): the
// certificate the account names for it, whole, and whether the device
// proved it on the local network; else why not, and what would help.
class OwnDeviceTrust : public QObject {
    Q_OBJECT
    Q_PROPERTY(kvr::Device device READ device WRITE setDevice NOTIFY deviceChanged)
    // The account names a certificate for the device.
    Q_PROPERTY(bool registered READ registered NOTIFY changed)
    // That certificate (groupedFingerprint); empty when it names none.
    Q_PROPERTY(QString certificate READ certificate NOTIFY changed)
    // The device proves it on the local network now: proven where it
    // serves (ownDeviceOnLan) and online there.
    Q_PROPERTY(bool proven READ proven NOTIFY changed)
    // "已验证…" or "未验证…", in one sentence.
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // What would let it be verified (ownDeviceLanHint); empty when nothing.
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
public:
    explicit OwnDeviceTrust(QObject *parent = nullptr);
    OwnDeviceTrust(Container &container, QObject *parent = nullptr);

    Device device() const { return m_device; }
    void setDevice(const Device &device);
    bool registered() const;
    QString certificate() const;
    bool proven() const;
    QString statusText() const;
    QString hint() const;

signals:
    void deviceChanged();
    void changed();

private:
    QString did() const { return m_device.did.value_or(QString()); }

    Container &m_container;
    Device m_device;
};

} // namespace kvr
