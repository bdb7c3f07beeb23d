// The record lists and drive passwords of the preferences store.
#include "core/settings/persistence_service.h"

#include "cloud/crypto/encrypt_utils.h"

#include <QJsonDocument>

namespace kvr {

namespace {
const QString kDeviceHistory = QStringLiteral("cv_device_history");
const QString kSendHistory = QStringLiteral("cv_send_history");
const QString kReceiveHistory = QStringLiteral("cv_receive_history");
const QString kDirectMessageHistory = QStringLiteral("cv_direct_message_history");
const QString kPanPassMap = QStringLiteral("cv_pan_pass_map");

// The same device: the stored did is present and equal, or both carry the same
// fingerprint. Peers without a fingerprint are never merged by it.
bool sameStoredDevice(const Device &stored, const Device &device)
{
    if (stored.did && device.did && *stored.did == *device.did)
        return true;
    return !stored.fingerprint.isEmpty() && stored.fingerprint == device.fingerprint;
}

QStringList toTexts(const QList<Device> &devices)
{
    QStringList texts;
    for (const Device &d : devices)
        texts << QString::fromUtf8(toJsonText(d));
    return texts;
}
} // namespace

template <class T>
QList<T> PersistenceService::getRecordList(const QString &key) const
{
    QList<T> records;
    for (const QString &text : m_store->getStringList(key).value_or(QStringList()))
        records.append(fromJsonText<T>(text.toUtf8()));
    return records;
}

QList<Device> PersistenceService::getDevices() const
{
    QList<Device> devices;
    for (const QString &text : m_store->getStringList(kDeviceHistory).value_or(QStringList())) {
        try {
            devices.append(fromJsonText<Device>(text.toUtf8()));
        } catch (const JsonError &) {
            // A damaged entry is left out; the next write drops it.
        }
    }
    return devices;
}

void PersistenceService::setDevice(const Device &device)
{
    QList<Device> devices = getDevices();
    for (qsizetype i = 0; i < devices.size(); ++i) {
        if (sameStoredDevice(devices[i], device)) {
            devices.removeAt(i);
            break;
        }
    }
    devices.append(device);
    m_store->setStringList(kDeviceHistory, toTexts(devices));
}

void PersistenceService::removeDevice(const Device &device)
{
    QList<Device> devices = getDevices();
    for (qsizetype i = 0; i < devices.size(); ++i) {
        if (sameStoredDevice(devices[i], device)) {
            devices.removeAt(i);
            break;
        }
    }
    m_store->setStringList(kDeviceHistory, toTexts(devices));
}

QList<SendHistoryEntry> PersistenceService::getSendHistory() const
{
    return getRecordList<SendHistoryEntry>(kSendHistory);
}

QList<ReceiveHistoryEntry> PersistenceService::getReceiveHistory() const
{
    return getRecordList<ReceiveHistoryEntry>(kReceiveHistory);
}

QList<DirectMessageEntry> PersistenceService::getDirectMessageHistory() const
{
    return getRecordList<DirectMessageEntry>(kDirectMessageHistory);
}

std::optional<QString> PersistenceService::getPanPass(const QString &uuid) const
{
    const auto text = m_store->getString(kPanPassMap);
    if (!text)
        return std::nullopt;
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw JsonError(QStringLiteral("the stored drive passwords are not a JSON object"));
    const QJsonValue entry = doc.object().value(uuid);
    if (!entry.isString())
        return std::nullopt;
    return EncryptUtils::decrypt(entry.toString(), getPanPassKey());
}

void PersistenceService::setPanPass(const QString &uuid, const QString &password)
{
    storePanPass(uuid, EncryptUtils::encrypt(password, getPanPassKey()));
}

void PersistenceService::setEncryptPanPass(const QString &uuid, const QString &enciphered)
{
    storePanPass(uuid, enciphered);
}

void PersistenceService::storePanPass(const QString &uuid, const QString &enciphered)
{
    QJsonObject map;
    if (const auto text = m_store->getString(kPanPassMap)) {
        QJsonParseError error{};
        const auto doc = QJsonDocument::fromJson(text->toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            throw JsonError(QStringLiteral("the stored drive passwords are not a JSON object"));
        map = doc.object();
    }
    map.insert(uuid, enciphered);
    m_store->setString(kPanPassMap, QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact)));
}

} // namespace kvr
