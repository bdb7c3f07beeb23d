/*
 * Plays the cloud's endpoints for messages, settings, storage configurations and drives out of
 * in-memory lists. One dispatcher picks a branch by path; a branch notes a wrong method or key set
 * in `problems` and still answers as usual, so a test sees both the deviation and the effect.
 * Records are stored beside the id of their user, and lookups and changes compare that id, so
 * accounts do not see each other's data; only the catalogue of drive kinds is shared. Stored
 * messages and drives stay bare: download addresses and the drive's kind are added to copies while
 * an answer is built.
 */
#include "fake_cloud_content.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <climits>

namespace kvr::test {

namespace {

// Both build the envelope with code, msg and data. A null data value goes out as JSON null, so the
// key is present in refusals too.
QJsonObject ok(const QJsonValue &data) { return {{"code", 0}, {"msg", ""}, {"data", data}}; }
QJsonObject refusal(int code, const QString &msg) { return {{"code", code}, {"msg", msg}, {"data", QJsonValue()}}; }

// Returns copies in list order, so changing a result does not touch the store. The update branches
// walk the member lists themselves for that reason.
template <class List>
QList<QJsonObject> ownedBy(const List &list, qint64 userId)
{
    QList<QJsonObject> out;
    for (const auto &entry : list)
        if (entry.userId == userId)
            out.append(entry.value);
    return out;
}

// The body has exactly these keys.
void expectKeys(const QJsonObject &in, QStringList keys, const QString &path, QStringList &problems)
{
    // Both lists are sorted, so only the set of names counts, not their order. A missing key and
    // an extra one are both caught. A body that is not a JSON object was parsed to an empty object
    // and shows up here as an empty key list.
    QStringList got = in.keys();
    got.sort();
    keys.sort();
    if (got != keys)
        problems << path + " keys: " + got.join(',');
}

// Create expects exactly these; update expects them plus "id".
const QStringList kConfigKeys{"type", "accessKey", "secretKey", "bucketName", "serverUrl", "region", "pathStyle"};
const QStringList kUserConfigKeys{"accessConfigId", "enableAutoDownload", "maxWifiAutoDownloadSize",
                                  "maxOtherNetAutoDownloadSize"};

} // namespace

// Rewrites the file list inside a file message (type 1) so that each file carries a download
// address. `msgData` is base64 over JSON, so it is decoded, changed and encoded again. The message
// comes by value: the stored one keeps no address, and each listing asks for new ones. Other
// types, or no `presign`, pass through unchanged.
QJsonObject FakeCloudContent::withDownloadAddresses(QJsonObject message, qint64 userId) const
{
    if (message.value("msgType").toInt() != 1 || !presign)
        return message;
    QJsonObject body =
        QJsonDocument::fromJson(QByteArray::fromBase64(message.value("msgData").toString().toLatin1())).object();
    // Iterating yields copies of the entries, so a new array is filled and then put in place of
    // the old one.
    QJsonArray files;
    for (const QJsonValue &value : body.value("files").toArray()) {
        QJsonObject file = value.toObject();
        // The object path is user id, slash, file id, e.g. "7/abc" for user 7. The send branch
        // builds the same path for the upload; the two must stay alike or a download would look
        // for another object.
        file.insert("getUrl", presign("GET", QString::number(userId) + '/' + file.value("fileId").toString()));
        file.insert("putUrl", QJsonValue());
        files.append(file);
    }
    body.insert("files", files);
    message.insert("msgData", QString::fromLatin1(QJsonDocument(body).toJson(QJsonDocument::Compact).toBase64()));
    return message;
}

// Encodes the plain text as UTF-8 and then base64, the form in which a client sends `msgData`:
// "hi" is stored as "aGk=".
void FakeCloudContent::addMessage(qint64 userId, const QString &msgId, const QString &chatSearchKey,
                                  const QString &content, qint64 createTime, int msgType)
{
    addRawMessage(userId,
                  {{"msgId", msgId},
                   {"msgType", msgType},
                   {"msgData", QString::fromLatin1(content.toUtf8().toBase64())},
                   {"senderDeviceId", "sp_sender"},
                   {"receiverDeviceId", "all"},
                   {"chatSearchKey", chatSearchKey}},
                  createTime);
}

void FakeCloudContent::addRawMessage(qint64 userId, const QJsonObject &element, qint64 createTime)
{
    QJsonObject stored = element;
    // Replaces a "createTime" the element may already have; paging and sorting rely on this value.
    stored.insert("createTime", createTime);
    m_messages.append({userId, stored});
}

QList<QJsonObject> FakeCloudContent::messages(qint64 userId) const { return ownedBy(m_messages, userId); }

qint64 FakeCloudContent::addStorageConfig(qint64 userId, QJsonObject config)
{
    // Configurations and drives draw from the same counter, so their ids never coincide: a
    // configuration that gets 100 is followed by a drive with 101. The id also replaces one given
    // in the object.
    const qint64 id = m_nextId++;
    config.insert("id", id);
    m_configs.append({userId, config});
    return id;
}

QList<QJsonObject> FakeCloudContent::storageConfigs(qint64 userId) const { return ownedBy(m_configs, userId); }

QJsonObject FakeCloudContent::userConfig(qint64 userId) const
{
    // Defaults apply only while nothing is stored for the user. A stored object is taken whole and
    // not merged with them, which is how an empty object ends up answering only the id.
    QJsonObject config = m_userConfigs.value(userId,
                                             QJsonObject{{"enableAutoDownload", false},
                                                         {"maxWifiAutoDownloadSize", 209715200},
                                                         {"maxOtherNetAutoDownloadSize", 1048576}});
    // The selected id is worked out on each read from `m_selected`, the one place that holds it;
    // -1 for no selection becomes null.
    const qint64 selected = selectedStorageConfig(userId);
    config.insert("storageAccessConfigId", selected < 0 ? QJsonValue() : QJsonValue(selected));
    return config;
}

qint64 FakeCloudContent::addUserPan(qint64 userId, QJsonObject pan)
{
    const qint64 id = m_nextId++;
    pan.insert("id", id);
    m_pans.append({userId, pan});
    return id;
}

QList<QJsonObject> FakeCloudContent::userPans(qint64 userId) const { return ownedBy(m_pans, userId); }

// Adds the catalogue entry whose "id" equals the drive's "panId". Without a match the drive is
// returned without "panRespVO"; with several, the last one stays, as insert replaces.
QJsonObject FakeCloudContent::withKind(QJsonObject pan) const
{
    for (const QJsonObject &kind : m_panKinds)
        if (kind.value("id") == pan.value("panId"))
            pan.insert("panRespVO", kind);
    return pan;
}

std::optional<QJsonObject> FakeCloudContent::answer(const QByteArray &method, const QString &path,
                                                    const QUrlQuery &query, const QByteArray &body, qint64 userId,
                                                    QStringList &problems)
{
    // Anything but a JSON object parses to an empty object, so the branches below can read keys
    // without checking first.
    const QJsonObject in = QJsonDocument::fromJson(body).object();
    const auto expectMethod = [&](const char *wanted) {
        if (method != wanted)
            problems << path + " method " + method;
    };
    // A missing or non-numeric id reads as 0. Ids are handed out from 100 upwards, so 0 matches no
    // record and the delete is refused.
    const auto queryId = [&query] { return query.queryItemValue("id").toLongLong(); };

    // ---- messages ----
    if (path == "/app-api/kvr/msg/send-msg-to-file-helper") {
        expectMethod("POST");
        expectKeys(in,
                   {"msgId", "msgType", "sourceType", "msgData", "timestamp", "senderDeviceId", "receiverDeviceId",
                    "chatSearchKey"},
                   path, problems);
        // Checked before anything is stored, so a refused message does not turn up in the history.
        if (selectedStorageConfig(userId) < 0)
            return refusal(4016, "未设置存储访问配置");
        QJsonObject stored = in;
        // The client's timestamp becomes the "createTime" of the stored message. With it and
        // "sourceType" taken out, the record has the same keys as one made by `addMessage`.
        const qint64 created = in.value("timestamp").toInteger();
        stored.remove("timestamp");
        stored.remove("sourceType");
        addRawMessage(userId, stored, created);
        QJsonObject urls;
        // File messages get one upload address per file, keyed by file id; for other types the map
        // is empty.
        if (in.value("msgType").toInt() == 1) {
            const QJsonObject files =
                QJsonDocument::fromJson(QByteArray::fromBase64(in.value("msgData").toString().toLatin1())).object();
            for (const QJsonValue &file : files.value("files").toArray()) {
                const QString id = file.toObject().value("fileId").toString();
                const QString object = QString::number(userId) + '/' + id;
                urls.insert(id, presign ? presign("PUT", object) : "https://storage.test.invalid/put/" + id);
            }
        }
        return ok(QJsonObject{{"filePresignedUrlMap", urls}});
    }
    if (path == "/app-api/kvr/msg-history/page") {
        expectMethod("GET");
        // Exactly these keys in this order; no sync time is the bare key.
        QStringList keys;
        for (const auto &[key, value] : query.queryItems())
            keys << key;
        if (keys != QStringList{"chatSearchKey", "syncTimestamp", "pageSize", "loadNewest"})
            problems << "history page keys " + keys.join(',');
        // The encoded text is searched because reading the value gives an empty string both for
        // the bare key and for "syncTimestamp=". The number is then checked by a round trip: "007"
        // parses to 7, prints as "7" and is noted.
        const QString asked = query.toString(QUrl::FullyEncoded);
        if (asked.contains("syncTimestamp=&") ||
            (!query.queryItemValue("syncTimestamp").isEmpty() &&
             QString::number(query.queryItemValue("syncTimestamp").toLongLong()) !=
                 query.queryItemValue("syncTimestamp")))
            problems << "history page syncTimestamp";
        if (query.queryItemValue("loadNewest") != "true" && query.queryItemValue("loadNewest") != "false")
            problems << "history page loadNewest";
        // 10, or 100 where a page of 10 cannot get past one millisecond (a
        // size the client declares beside the usual one).
        if (query.queryItemValue("pageSize") != "10" && query.queryItemValue("pageSize") != "100")
            problems << "history page size " + query.queryItemValue("pageSize");
        const QString key = query.queryItemValue("chatSearchKey");
        const bool newest = query.queryItemValue("loadNewest") == "true";
        const QString since = query.queryItemValue("syncTimestamp");
        // A cap set by the test wins over the size asked for: 100 asked with a cap of 20 lists 20.
        // Without a cap INT_MAX leaves the asked size as it is.
        const int pageSize = std::min(query.queryItemValue("pageSize").toInt(), m_maxPageSize.value_or(INT_MAX));
        QList<QJsonObject> page;
        for (const Owned &m : std::as_const(m_messages)) {
            if (m.userId != userId || m.value.value("chatSearchKey").toString() != key)
                continue;
            const qint64 created = m.value.value("createTime").toInteger();
            // The sync time itself is excluded in both directions. With since 1000 and messages at
            // 900, 1000 and 1100, loading newest keeps 1100 and loading older keeps 900. An empty
            // since keeps all.
            if (!since.isEmpty() && (newest ? created <= since.toLongLong() : created >= since.toLongLong()))
                continue;
            page.append(m.value);
        }
        // Newest first; messages of one millisecond as they came.
        std::stable_sort(page.begin(), page.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return a.value("createTime").toInteger() > b.value("createTime").toInteger();
        });
        QJsonArray list;
        // The cut comes after sorting, so a page holds the newest matches in either direction,
        // while total counts all matches: 25 matches at page size 10 give 10 entries and total 25.
        // Only listed messages get addresses.
        for (qsizetype i = 0; i < page.size() && i < pageSize; ++i)
            list.append(withDownloadAddresses(page.at(i), userId));
        return ok(QJsonObject{{"list", list}, {"total", page.size()}});
    }
    if (path == "/app-api/kvr/msg-history/delete") {
        expectMethod("POST");
        expectKeys(in, {"msgId"}, path, problems);
        // An unknown id is no refusal: the answer is code 0 with data false.
        const qsizetype removed = m_messages.removeIf(
            [&](const Owned &m) { return m.userId == userId && m.value.value("msgId") == in.value("msgId"); });
        return ok(removed > 0);
    }
    if (path == "/app-api/kvr/storage-usage/create") {
        expectMethod("POST");
        expectKeys(in, {"msgId", "fileId", "byteSize", "success", "message"}, path, problems);
        m_usage.append({userId, in});
        return ok(true);
    }

    // ---- cloud settings and object storage ----
    if (path == "/app-api/kvr/user-config/get") {
        expectMethod("GET");
        return ok(userConfig(userId));
    }
    if (path == "/app-api/kvr/user-config/update" || path == "/app-api/kvr/msg/setUserStorageAccessConfig") {
        expectMethod("POST");
        expectKeys(in, kUserConfigKeys, path, problems);
        // A null id leaves the selection alone. An id the user does not own is refused here,
        // before any setting is changed.
        if (in.value("accessConfigId").isDouble()) {
            const qint64 id = in.value("accessConfigId").toInteger();
            const auto mine = storageConfigs(userId);
            if (std::none_of(mine.begin(), mine.end(), [id](const QJsonObject &c) { return c.value("id") == id; }))
                return refusal(1404, "存储配置不存在");
            selectStorageConfig(userId, id);
        }
        if (in.value("enableAutoDownload").isBool()) {
            QJsonObject config = userConfig(userId);
            config.insert("enableAutoDownload", in.value("enableAutoDownload"));
            // `userConfig` added this key to the copy; it is taken out again so that the selection
            // is not kept in two places.
            config.remove("storageAccessConfigId");
            setUserConfig(userId, config);
        }
        return ok(true);
    }
    if (path == "/app-api/kvr/storage-access-config/page") {
        expectMethod("GET");
        if (query.queryItemValue("pageSize") != "100")
            problems << "storage page size";
        QJsonArray list;
        for (const QJsonObject &c : storageConfigs(userId))
            list.append(c);
        return ok(QJsonObject{{"list", list}, {"total", list.size()}});
    }
    if (path == "/app-api/kvr/storage-access-config/create") {
        expectMethod("POST");
        expectKeys(in, kConfigKeys, path, problems);
        return ok(addStorageConfig(userId, in));
    }
    if (path == "/app-api/kvr/storage-access-config/update") {
        expectMethod("PUT");
        expectKeys(in, QStringList{"id"} + kConfigKeys, path, problems);
        for (Owned &c : m_configs) {
            if (c.userId == userId && c.value.value("id") == in.value("id")) {
                // A null secret key keeps the stored one.
                const QJsonValue secret =
                    in.value("secretKey").isNull() ? c.value.value("secretKey") : in.value("secretKey");
                c.value = in;
                c.value.insert("secretKey", secret);
                return ok(true);
            }
        }
        return refusal(1404, "存储配置不存在");
    }
    if (path == "/app-api/kvr/storage-access-config/delete") {
        expectMethod("DELETE");
        const qint64 id = queryId();
        const qsizetype removed =
            m_configs.removeIf([&](const Owned &c) { return c.userId == userId && c.value.value("id") == id; });
        // Deleting the configuration in use also clears the selection, so sending a message is
        // refused with 4016 until another one is selected.
        if (selectedStorageConfig(userId) == id)
            m_selected.remove(userId);
        return removed ? ok(true) : refusal(1404, "存储配置不存在");
    }
    if (path == "/app-api/kvr/msg/getUserStorageAccessConfig") {
        expectMethod("GET");
        // With nothing selected this is -1, which matches no id, and the answer carries null.
        const qint64 selected = selectedStorageConfig(userId);
        for (const QJsonObject &c : storageConfigs(userId))
            if (c.value("id") == selected)
                return ok(c);
        return ok(QJsonValue());
    }

    // ---- drives ----
    if (path == "/app-api/kvr/pan/page") {
        expectMethod("GET");
        QJsonArray list;
        for (const QJsonObject &kind : std::as_const(m_panKinds))
            list.append(kind);
        return ok(QJsonObject{{"list", list}, {"total", list.size()}});
    }
    if (path == "/app-api/kvr/user-pan/list") {
        expectMethod("GET");
        QJsonArray list;
        for (const QJsonObject &pan : userPans(userId))
            list.append(withKind(pan));
        return ok(list);
    }
    if (path == "/app-api/kvr/user-pan/create") {
        expectMethod("POST");
        expectKeys(in, {"customName", "pwd", "panId", "serverUrl", "account"}, path, problems);
        QJsonObject pan = in;
        // The uuid is made before `addUserPan` advances the counter, so both share a number: at
        // 100 the drive gets "pan-100" and id 100.
        pan.insert("uuid", QStringLiteral("pan-%1").arg(m_nextId));
        const qint64 id = addUserPan(userId, pan);
        // `addUserPan` took its own copy, so the id has to be set here as well for the answer.
        pan.insert("id", id);
        return ok(withKind(pan));
    }
    if (path == "/app-api/kvr/user-pan/update") {
        expectMethod("PUT");
        expectKeys(in, {"id", "panId", "customName", "pwd", "serverUrl", "account"}, path, problems);
        for (Owned &p : m_pans) {
            if (p.userId == userId && p.value.value("id") == in.value("id")) {
                // The request has no uuid, so the stored one is saved before the object is
                // replaced and then put back.
                const QJsonValue uuid = p.value.value("uuid");
                p.value = in;
                p.value.insert("uuid", uuid);
                return ok(withKind(p.value));
            }
        }
        return refusal(1404, "网盘不存在");
    }
    if (path == "/app-api/kvr/user-pan/delete") {
        expectMethod("DELETE");
        const qint64 id = queryId();
        const qsizetype removed =
            m_pans.removeIf([&](const Owned &p) { return p.userId == userId && p.value.value("id") == id; });
        return removed ? ok(true) : refusal(1404, "网盘不存在");
    }
    return std::nullopt;
}

} // namespace kvr::test
