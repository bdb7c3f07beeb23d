#pragma once

#include "model/nearby/device.h"

#include <QList>
#include <QObject>

namespace kvr {

class Container;

// One certificate that claims an own device, as the person chooses among
// them (QML: `ownDeviceClaimant`): where it serves and the first characters
// of its fingerprint; `device` is the record handed back to choose.
struct OwnDeviceClaimant {
    Q_GADGET
    Q_PROPERTY(QString address MEMBER address CONSTANT)
    Q_PROPERTY(QString certificate MEMBER certificate CONSTANT)
    Q_PROPERTY(kvr::Device device MEMBER device CONSTANT)
public:
    QString address;
    QString certificate;
    Device device;

    bool operator==(const OwnDeviceClaimant &) const = default;
};

// How this device knows one of the account's devices, as its conversation
// and its conversation info show it (QML type `OwnDeviceTrust`, import
// Qinghedu): whether a certificate proves it and which (its first
// characters), whether that is a pin the person may forget, and, while more
// than one certificate claims it (OwnDeviceConflicts), the claimants the
// person chooses from. Forgetting and choosing ask the person first.
class OwnDeviceTrust : public QObject {
    Q_OBJECT
    Q_PROPERTY(kvr::Device device READ device WRITE setDevice NOTIFY deviceChanged)
    Q_PROPERTY(bool verified READ verified NOTIFY changed)
    Q_PROPERTY(QString certificate READ certificate NOTIFY changed)
    // "已验证 · " and the certificate's start, or "未验证".
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool forgettable READ forgettable NOTIFY changed)
    Q_PROPERTY(QList<kvr::OwnDeviceClaimant> claimants READ claimants NOTIFY changed)
    // What the person is told while certificates claim the device; empty
    // while none does.
    Q_PROPERTY(QString conflictText READ conflictText NOTIFY changed)
public:
    explicit OwnDeviceTrust(QObject *parent = nullptr);
    OwnDeviceTrust(Container &container, QObject *parent = nullptr);

    Device device() const { return m_device; }
    void setDevice(const Device &device);
    // The certificate that proves the device (ownDeviceCertificate).
    bool verified() const;
    QString certificate() const;
    QString statusText() const;
    // The certificate is a pin of this device's account (not the roster's).
    bool forgettable() const;
    QList<OwnDeviceClaimant> claimants() const;
    QString conflictText() const;

    // Asks the person, then forgets the pin (OwnDevicePins::forget).
    Q_INVOKABLE void forget();
    // Asks the person, then pins the claimant (OwnDevicePins::choose).
    Q_INVOKABLE void choose(const kvr::OwnDeviceClaimant &claimant);

signals:
    void deviceChanged();
    void changed();

private:
    QString did() const { return m_device.did.value_or(QString()); }

    Container &m_container;
    Device m_device;
};

} // namespace kvr
