// The record lists and drive passwords of the preferences store.
#include "core/settings/persistence_service.h"

#include "core/crypto/encrypt_utils.h"
#include "model/nearby/peer_bounds.h"

#include <QHash>
#include <QJsonDocument>

#include <algorithm>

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
    // Differing dids do not settle the matter: the fingerprint is still compared below, so a
    // device that came back under a new did matches its old entry.
    if (stored.did && device.did && *stored.did == *device.did)
        return true;
    return !stored.fingerprint.isEmpty() && stored.fingerprint == device.fingerprint;
}

template <class T>
QStringList toTexts(const QList<T> &records)
{
    QStringList texts;
    for (const T &record : records)
        texts << QString::fromUtf8(toJsonText(record));
    return texts;
}
} // namespace

// An absent key reads as an empty list. Unlike getDevices, nothing is caught here, so a record
// that fails to parse ends the whole read with its exception.
template <class T>
QList<T> PersistenceService::getRecordList(const QString &key) const
{
    QList<T> records;
    for (const QString &text : m_store->getStringList(key).value_or(QStringList()))
        records.append(fromJsonText<T>(text.toUtf8()));
    return records;
}

// The list runs from oldest to newest. Were the limit 50, 53 stored texts would be read from index
// 3 on; with fewer than 50 the max() keeps the start at 0 instead of a negative index.
QList<Device> PersistenceService::getDevices() const
{
    const QStringList texts = m_store->getStringList(kDeviceHistory).value_or(QStringList());
    QList<Device> devices;
    // Only the newest entries are kept; older ones are not even read.
    for (qsizetype i = std::max<qsizetype>(0, texts.size() - kMaxKnownDevices); i < texts.size(); ++i) {
        try {
            devices.append(boundedPeer(fromJsonText<Device>(texts[i].toUtf8())));
        } catch (const JsonError &) {
            // A damaged or oversized entry is left out; the next write drops it.
        }
    }
    return devices;
}

void PersistenceService::setDevice(const Device &device) { setDevices({device}); }

// Reads the list once, applies both changes and the limits, then writes once. A learned device is
// removed and appended again, which makes it the newest; since forgotten devices are taken out
// afterwards, one named in both lists ends up gone.
void PersistenceService::setDevices(const QList<Device> &learned, const QList<Device> &forgotten,
                                    const std::function<bool(const Device &)> &kept)
{
    QList<Device> devices = getDevices();
    // Takes out the first match and returns at once, as the index no longer fits the list after
    // removeAt.
    const auto removeStored = [&devices](const Device &device) {
        for (qsizetype i = 0; i < devices.size(); ++i) {
            if (sameStoredDevice(devices[i], device)) {
                devices.removeAt(i);
                return;
            }
        }
    };
    for (const Device &device : learned) {
        removeStored(device);
        devices.append(device);
    }
    for (const Device &device : forgotten)
        removeStored(device);
    // However the entries came (a device learned by announcement and then
    // by request takes no place from the others in the list), one address
    // keeps no more than its share.
    QHash<QString, qsizetype> atAddress;
    for (const Device &device : std::as_const(devices))
        ++atAddress[device.ip];
    // Walks from the oldest, so the newest of an address survive. A kept device is spared but
    // still counts: with a share of 3 and five entries of which the oldest is kept, the next two
    // go and the count stops at 3. The index stays put after a removal because the following entry
    // moves into its place.
    for (qsizetype i = 0; i < devices.size();) {
        qsizetype &count = atAddress[devices[i].ip];
        if (count > kMaxDevicesPerAddress && !(kept && kept(devices[i]))) {
            --count;
            devices.removeAt(i);
        } else {
            ++i;
        }
    }
    // Over the total limit, the oldest devices that `kept` does not claim make room first.
    if (kept) {
        for (qsizetype i = 0; i < devices.size() && devices.size() > kMaxKnownDevices;) {
            if (kept(devices[i]))
                ++i;
            else
                devices.removeAt(i);
        }
    }
    // Still too long means that `kept` was not given or claims more devices than the limit; the
    // oldest then go regardless.
    if (devices.size() > kMaxKnownDevices)
        devices.remove(0, devices.size() - kMaxKnownDevices);
    m_store->setStringList(kDeviceHistory, toTexts(devices));
}

// Writes back what getDevices accepts, which drops damaged and surplus entries from the store.
// Comparing the texts avoids a write when nothing changed.
void PersistenceService::compactDevices()
{
    const auto texts = m_store->getStringList(kDeviceHistory);
    if (!texts)
        return;
    const QStringList bounded = toTexts(getDevices());
    if (bounded != *texts)
        m_store->setStringList(kDeviceHistory, bounded);
}

void PersistenceService::removeDevice(const Device &device) { setDevices({}, {device}); }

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

// Answers nullopt when there is no map, no entry for the uuid or an entry that is not a string; a
// map that does not parse throws instead.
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

// The text is stored untouched, so it must already be enciphered with the key that getPanPassKey
// answers, or getPanPass cannot read it back.
void PersistenceService::setEncryptPanPass(const QString &uuid, const QString &enciphered)
{
    storePanPass(uuid, enciphered);
}

// The whole map is one stored string, so a change reads, edits and rewrites it. A damaged map
// throws before the write, since starting from an empty one would discard the other entries.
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

void PersistenceService::removePanPass(const QString &uuid)
{
    const auto text = m_store->getString(kPanPassMap);
    if (!text)
        return;
    // Text that does not parse gives a null document, for which isObject() is false; removal then
    // leaves it as it is, where storePanPass would throw.
    const auto doc = QJsonDocument::fromJson(text->toUtf8());
    if (!doc.isObject() || !doc.object().contains(uuid))
        return;
    QJsonObject map = doc.object();
    map.remove(uuid);
    m_store->setString(kPanPassMap, QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact)));
}

} // namespace kvr
