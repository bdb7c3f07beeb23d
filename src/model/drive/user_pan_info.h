#pragma once

#include "model/record/record.h"

#include <QVariant>

#include <optional>

namespace kvr {

// An entry of the cloud's catalogue of drive kinds. The screens see it as
// the value type `panKind` (app/startup/qml_types.h), read-only, the id as
// a QML number, an absent server address as null.
struct PanInfo {
    Q_GADGET
    Q_PROPERTY(double id READ idNumber CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString logoUrl MEMBER logoUrl CONSTANT)
    Q_PROPERTY(QVariant serverUrl READ serverUrlValue CONSTANT)
public:
    qint64 id = 0;
    QString name;
    QString logoUrl;
    std::optional<QString> serverUrl;

    bool operator==(const PanInfo &) const = default;

    double idNumber() const { return double(id); }
    QVariant serverUrlValue() const;
};
KVR_RECORD(PanInfo, (id, name, logoUrl, serverUrl))

// A WebDAV drive of the account. `uuid` is the drive's key on this device.
// The stored (encrypted) drive password is not part of this record.
// The screens see it as the value type `driveRecord`, read-only, a property
// per field as its JSON form gives them (the id as a QML number, an absent
// optional as null); they hand it back to C++ as it is. "No drive" is the
// empty record (no key).
struct UserPanInfo {
    Q_GADGET
    Q_PROPERTY(double id READ idNumber CONSTANT)
    Q_PROPERTY(QVariant customName READ customNameValue CONSTANT)
    Q_PROPERTY(QVariant serverUrl READ serverUrlValue CONSTANT)
    Q_PROPERTY(QString uuid MEMBER uuid CONSTANT)
    Q_PROPERTY(QString account MEMBER account CONSTANT)
    Q_PROPERTY(kvr::PanInfo panInfo MEMBER panInfo CONSTANT)
public:
    qint64 id = 0;
    std::optional<QString> customName;
    std::optional<QString> serverUrl;
    QString uuid;
    QString account;
    PanInfo panInfo;

    bool operator==(const UserPanInfo &) const = default;

    bool isEmpty() const { return uuid.isEmpty(); }
    // The name a person knows the drive by: its own, else its kind's.
    QString displayName() const { return customName && !customName->isEmpty() ? *customName : panInfo.name; }

    double idNumber() const { return double(id); }
    QVariant customNameValue() const;
    QVariant serverUrlValue() const;
};
KVR_RECORD(UserPanInfo, (id, customName, serverUrl, uuid, account, panInfo))

} // namespace kvr
