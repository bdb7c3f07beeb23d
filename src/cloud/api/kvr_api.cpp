/*
 * Shared helpers of the cloud operations: one sends a request and parses the answer, the others
 * produce JSON text.
 */
#include "cloud/api/kvr_api.h"

#include "cloud/api/cloud_api_client.h"
#include "core/logging/logger.h"
#include "core/state/container.h"

namespace kvr {

static const kvr::Logger log("kvrApi");

QFuture<Resp> KvrApi::call(CloudRequest request)
{
    Container &c = Container::global();
    // With the container as context, parsing runs in its thread; a parse error thrown there fails
    // the returned future.
    return c.read(cloudClientProvider)->send(std::move(request)).then(&c, [](const QByteArray &body) {
        return Resp::fromJsonText(body);
    });
}

// Removes the keys at every depth: {"a":1,"b":[{"a":2}]} without "a" becomes {"b":[{}]}. Scalars
// come back unchanged.
static QJsonValue withoutKeys(const QJsonValue &value, const QStringList &keys)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (const QString &key : keys)
            object.remove(key);
        for (auto it = object.begin(); it != object.end(); ++it)
            *it = withoutKeys(*it, keys);
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it)
            *it = withoutKeys(*it, keys);
        return array;
    }
    return value;
}

QByteArray KvrApi::redactedText(const Resp &resp, const QStringList &hiddenKeys)
{
    return resp.copyWithData(QVariant::fromValue(withoutKeys(resp.dataJson(), hiddenKeys))).toJsonText();
}

QByteArray KvrApi::orderedObject(const QList<QPair<QString, QJsonValue>> &members)
{
    // Joined by hand because QJsonObject sorts its keys. An empty list gives "{}", and a repeated
    // key is written twice.
    QByteArrayList parts;
    for (const auto &[key, value] : members)
        parts << jsonValueText(key) + ':' + jsonValueText(value);
    return '{' + parts.join(',') + '}';
}

} // namespace kvr
