/*
 * Reads the catalogue of drive kinds and lists, creates, updates and deletes the account's drives.
 * Answers are read strictly: the helpers throw JsonError on a missing key or wrong type, and guard
 * turns that into a failure Resp. Drive passwords are hidden in the log and left out of the
 * returned data; getUserPanList alone hands them to the persistence store, under the drive's uuid.
 */
#include "cloud/api/kvr_api.h"
#include "cloud/api/kvr_api_detail.h"
#include "core/settings/persistence_service.h"
#include "model/drive/user_pan_info.h"

namespace kvr {

using namespace kvr_api;

namespace {

// Must be passed wherever an answer may contain drives, since logAnswer otherwise writes the
// password text to the log.
const QStringList kPasswordKeys{QStringLiteral("pwd")};

QJsonValue member(const QJsonObject &o, const char *key, bool required)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Only an absent key is undefined. A key holding null passes this test, and whether null is
    // acceptable is left to the conversion in read.
    if (required && v.isUndefined())
        throw JsonError(QStringLiteral("missing key \"%1\"").arg(QLatin1String(key)));
    return v;
}

// The type decides whether the key is required: a std::optional may be absent, anything else
// throws. Errors are rethrown with the key's name, and since member runs inside the try, a missing
// uuid reads: key "uuid": missing key "uuid".
template <class T>
T read(const QJsonObject &o, const char *key)
{
    T out{};
    try {
        fromJsonValue(member(o, key, !IsOptional<T>::value), out);
    } catch (const JsonError &e) {
        throw JsonError(QStringLiteral("key \"%1\": %2").arg(QLatin1String(key), e.message()));
    }
    return out;
}

QJsonObject asObject(const QJsonValue &v, const char *what)
{
    if (!v.isObject())
        throw JsonError(QStringLiteral("%1: expected an object").arg(QLatin1String(what)));
    return v.toObject();
}

// An entry of the catalogue. "type" and "offcialUrl" (so spelt) must be
// texts but are not kept.
PanInfo panInfoFromMap(const QJsonObject &o)
{
    PanInfo info;
    info.id = read<qint64>(o, "id");
    info.name = read<QString>(o, "name");
    // The result is dropped on purpose; the call is there to throw when the text is missing.
    read<QString>(o, "type");
    read<QString>(o, "offcialUrl");
    info.logoUrl = read<QString>(o, "logoUrl");
    info.serverUrl = read<std::optional<QString>>(o, "serverUrl");
    return info;
}

// A drive of the account and the enciphered password it keeps in the cloud.
// A blank name is the drive kind's name.
std::pair<UserPanInfo, std::optional<QString>> userPanFromMap(const QJsonObject &o)
{
    UserPanInfo pan;
    pan.id = read<qint64>(o, "id");
    // Read only as a check. The kind's id that is kept comes from the nested panRespVO object.
    read<qint64>(o, "panId");
    pan.customName = read<std::optional<QString>>(o, "customName");
    const auto pwd = read<std::optional<QString>>(o, "pwd");
    pan.serverUrl = read<std::optional<QString>>(o, "serverUrl");
    pan.uuid = read<QString>(o, "uuid");
    pan.account = read<QString>(o, "account");
    pan.panInfo = panInfoFromMap(asObject(member(o, "panRespVO", true), "panRespVO"));
    // Needs panInfo filled in above. A customName of two spaces with a kind named "Docs" becomes
    // "Docs"; trimming serves only the test, so " Work " keeps its spaces.
    if (!pan.customName || pan.customName->trimmed().isEmpty())
        pan.customName = pan.panInfo.name;
    return {pan, pwd};
}

// Shared by createUserPan and updateUserPan, whose answers hold a single drive. Taking first drops
// the password, so it is neither returned nor stored here.
QFuture<Resp> withUserPan(CloudRequest r, const QString &logPrefix, const char *operation)
{
    auto future = KvrApi::call(std::move(r)).then(&ctx(), [logPrefix](const Resp &resp) {
        logAnswer(logPrefix, resp, kPasswordKeys);
        if (!resp.isSuccess())
            return resp;
        return resp.withData(userPanFromMap(asObject(resp.dataJson(), "drive")).first);
    });
    return guard(future, opError(operation));
}

} // namespace

QFuture<Resp> KvrApi::getPanList()
{
    auto future = call(request("GET", "/app-api/kvr/pan/page")).then(&ctx(), [](const Resp &resp) {
        logAnswer(QStringLiteral("getPanList："), resp);
        if (!resp.isSuccess())
            return resp;
        QList<PanInfo> kinds;
        // One malformed entry throws out of the loop, so callers get either the complete catalogue
        // or a failure.
        for (const QJsonValue &entry : listOf(resp.dataJson(), "drive kinds"))
            kinds.append(panInfoFromMap(asObject(entry, "drive kind")));
        return resp.withData(kinds);
    });
    return guard(future, opError("getPanList"));
}

QFuture<Resp> KvrApi::getUserPanList()
{
    auto future = call(request("GET", "/app-api/kvr/user-pan/list")).then(&ctx(), [](const Resp &resp) {
        logAnswer(QStringLiteral("getUserPanList："), resp, kPasswordKeys);
        if (!resp.isSuccess())
            return resp;
        // toArray gives an empty array for other data, which would look like an account without
        // drives.
        if (!resp.dataJson().isArray())
            throw JsonError(QStringLiteral("drives: expected a list"));
        // All entries are read before the store is touched, so a bad last drive cannot leave the
        // passwords of earlier ones half updated.
        QList<std::pair<UserPanInfo, std::optional<QString>>> read;
        for (const QJsonValue &entry : resp.dataJson().toArray())
            read.append(userPanFromMap(asObject(entry, "drive")));
        // Only a whole list is kept: one bad drive hides them all.
        auto store = ctx().read(persistenceProvider);
        QList<UserPanInfo> pans;
        for (const auto &[pan, pwd] : read) {
            // A drive that comes without a password writes nothing, so this loop does not
            // overwrite an entry already stored under its uuid.
            if (pwd)
                store->setEncryptPanPass(pan.uuid, *pwd);
            pans.append(pan);
        }
        return resp.withData(pans);
    });
    return guard(future, opError("getUserPanList"));
}

QFuture<Resp> KvrApi::createUserPan(const QString &account, const std::optional<QString> &customName, qint64 panId,
                                    const std::optional<QString> &pwd, const std::optional<QString> &serverUrl)
{
    // The password goes into the body just as it is given; nothing is enciphered here. Absent
    // optionals are passed as null under their keys.
    const QByteArray body = orderedObject({{QStringLiteral("customName"), orNull(customName)},
                                           {QStringLiteral("pwd"), orNull(pwd)},
                                           {QStringLiteral("panId"), panId},
                                           {QStringLiteral("serverUrl"), orNull(serverUrl)},
                                           {QStringLiteral("account"), account}});
    return withUserPan(request("POST", "/app-api/kvr/user-pan/create", body), QStringLiteral("createUserPan："),
                       "createUserPan");
}

QFuture<Resp> KvrApi::updateUserPan(qint64 id, qint64 panId, const std::optional<QString> &customName,
                                    const std::optional<QString> &pwd, const std::optional<QString> &serverUrl,
                                    const QString &account)
{
    // All six members are passed on each update, absent optionals as null, so a caller changing
    // one field should supply the others too. The account comes last here but first in
    // createUserPan.
    const QByteArray body = orderedObject({{QStringLiteral("id"), id},
                                           {QStringLiteral("panId"), panId},
                                           {QStringLiteral("customName"), orNull(customName)},
                                           {QStringLiteral("pwd"), orNull(pwd)},
                                           {QStringLiteral("serverUrl"), orNull(serverUrl)},
                                           {QStringLiteral("account"), account}});
    return withUserPan(request("PUT", "/app-api/kvr/user-pan/update", body), QStringLiteral("updateUserPan："),
                       "updateUserPan");
}

QFuture<Resp> KvrApi::deleteUserPan(qint64 id)
{
    // The id travels in the query and no body is sent. The answer is returned as it came, since
    // plainCall reads nothing from it.
    return plainCall(withId(request("DELETE", "/app-api/kvr/user-pan/delete"), id), QStringLiteral("deleteUserPan："),
                     "deleteUserPan");
}

} // namespace kvr
