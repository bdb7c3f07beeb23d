/*
 * Reads and changes the user's cloud settings and storage configurations. Reading calls turn a
 * successful answer's JSON into typed data and pass a refusal on unchanged; a JsonError thrown
 * while converting fails the future that is then handed to guard. Saving calls build their body
 * with configBody or userConfigBody, which list the members in a fixed order, and hand the request
 * to plainCall. Deleting needs only an id.
 */
#include "cloud/api/kvr_api.h"
#include "cloud/api/kvr_api_detail.h"
#include "cloud/model/user_config.h"
#include "core/logging/logger.h"

namespace kvr {

using namespace kvr_api;

namespace {

const QStringList kSecretKeys{QStringLiteral("secretKey")};

// The seven fields of a configuration, after its id when `withId`.
QByteArray configBody(const StorageAccessConfig &c, bool withId)
{
    QList<QPair<QString, QJsonValue>> members;
    if (withId)
        members.append({QStringLiteral("id"), c.id});
    // Create and update share this list: an update puts id in front of type, a create leaves the
    // id out.
    members.append({{QStringLiteral("type"), c.type},
                    {QStringLiteral("accessKey"), orNull(c.accessKey)},
                    {QStringLiteral("secretKey"), orNull(c.secretKey)},
                    {QStringLiteral("bucketName"), orNull(c.bucketName)},
                    {QStringLiteral("serverUrl"), orNull(c.serverUrl)},
                    {QStringLiteral("region"), orNull(c.region)},
                    {QStringLiteral("pathStyle"), bool(c.pathStyle)}});
    return KvrApi::orderedObject(members);
}

// The body of both settings updates: the one value given, the rest null.
QByteArray userConfigBody(const QJsonValue &accessConfigId, const QJsonValue &enableAutoDownload)
{
    // setUserConfig(true) thus sends enableAutoDownload true and accessConfigId null, and
    // setUserStorageAccessConfig(7) sends accessConfigId 7 and enableAutoDownload null; the two
    // size limits are null in both.
    return KvrApi::orderedObject({{QStringLiteral("accessConfigId"), accessConfigId},
                                  {QStringLiteral("enableAutoDownload"), enableAutoDownload},
                                  {QStringLiteral("maxWifiAutoDownloadSize"), QJsonValue()},
                                  {QStringLiteral("maxOtherNetAutoDownloadSize"), QJsonValue()}});
}

QJsonObject objectOf(const QJsonValue &data, const char *what)
{
    // toObject() would quietly turn a list, a text or null into an empty object, so the type is
    // checked first and `what` names the answer in the error.
    if (!data.isObject())
        throw JsonError(QStringLiteral("%1: expected an object").arg(QLatin1String(what)));
    return data.toObject();
}

} // namespace

QFuture<Resp> KvrApi::getUserConfig()
{
    auto future = call(request("GET", "/app-api/kvr/user-config/get")).then(&ctx(), [](const Resp &resp) {
        // A refusal leaves before its data is converted, as that data need not be an object.
        if (!resp.isSuccess())
            return resp;
        return resp.withData(UserConfig::fromMap(objectOf(resp.dataJson(), "user config")));
    });
    return guard(future, opError("getUserConfig"));
}

QFuture<Resp> KvrApi::setUserConfig(bool enableAutoDownload)
{
    return plainCall(
        request("POST", "/app-api/kvr/user-config/update", userConfigBody(QJsonValue(), enableAutoDownload)),
        QStringLiteral("setUserConfig："), "setUserConfig");
}

QFuture<Resp> KvrApi::getStorageAccessConfigList()
{
    CloudRequest r = request("GET", "/app-api/kvr/storage-access-config/page");
    // This single request is the whole read: no further page is asked for.
    r.query.addQueryItem(QStringLiteral("pageSize"), QStringLiteral("100"));
    auto future = call(std::move(r)).then(&ctx(), [](const Resp &resp) {
        if (!resp.isSuccess())
            return resp;
        QList<StorageAccessConfig> configs;
        fromJsonValue(listOf(resp.dataJson(), "storage configurations"), configs);
        return resp.withData(configs);
    });
    return guard(future, opError("getStorageAccessConfigList"));
}

QFuture<Resp> KvrApi::createStorageAccessConfig(const StorageAccessConfig &config)
{
    return plainCall(request("POST", "/app-api/kvr/storage-access-config/create", configBody(config, false)), QString(),
                     "createStorageAccessConfig");
}

QFuture<Resp> KvrApi::updateStorageAccessConfig(const StorageAccessConfig &config)
{
    return plainCall(request("PUT", "/app-api/kvr/storage-access-config/update", configBody(config, true)), QString(),
                     "updateStorageAccessConfig");
}

QFuture<Resp> KvrApi::deleteStorageAccessConfig(qint64 id)
{
    return plainCall(withId(request("DELETE", "/app-api/kvr/storage-access-config/delete"), id),
                     QStringLiteral("deleteStorageAccessConfig："), "deleteStorageAccessConfig");
}

QFuture<Resp> KvrApi::getUserStorageAccessConfig()
{
    auto future =
        call(request("GET", "/app-api/kvr/msg/getUserStorageAccessConfig")).then(&ctx(), [](const Resp &resp) {
            // Logged before the success test, so refusals are recorded too; kSecretKeys goes along
            // because the answer can carry a secretKey.
            logAnswer(QStringLiteral("getUserStorageAccessConfig："), resp, kSecretKeys);
            if (!resp.isSuccess())
                return resp;
            const auto config = fromJson<StorageAccessConfig>(objectOf(resp.dataJson(), "storage configuration"));
            // A new answer replaces the server's, so its text is dropped: callers get code 0, an
            // empty msg and the typed configuration. getUserConfig, by contrast, keeps the
            // server's text.
            return Resp{0, QString(), {}}.withData(config);
        });
    return guard(future, opError("getUserStorageAccessConfig"));
}

QFuture<Resp> KvrApi::setUserStorageAccessConfig(qint64 accessConfigId)
{
    return plainCall(
        request("POST", "/app-api/kvr/msg/setUserStorageAccessConfig", userConfigBody(accessConfigId, QJsonValue())),
        QStringLiteral("setUserStorageAccessConfig："), "setUserStorageAccessConfig");
}

} // namespace kvr
