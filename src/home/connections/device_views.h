#pragma once

#include <QObject>
#include <QVariant>

#include <optional>

namespace kvr {

// Small questions the device views ask about a device (QML singleton
// DeviceViews in Qinghedu).
class DeviceViews : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The picture of a device as an image URL; empty when the generic
    // device picture is to be drawn (no matching image is shipped).
    static QString iconUrl(const std::optional<QString> &deviceModel, const QString &deviceType);

    // The same as QML holds it: the model is a text, or null when the
    // device told none.
    Q_INVOKABLE QString iconUrl(const QVariant &deviceModel, const QString &deviceType) const;
    // The short label of an address: its last dot-separated part.
    Q_INVOKABLE QString visualId(const QString &ip) const;
};

} // namespace kvr
