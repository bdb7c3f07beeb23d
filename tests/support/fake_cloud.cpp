/*
 * An in-memory HTTP/1.1 server that plays the cloud for tests. Bytes gather per socket until
 * onReadyRead can cut out a whole request; handle then holds it back, or checks it, applies a
 * planned fault or asks answer for the JSON, and records it. Breaches of the client's protocol are
 * noted in the request's problems rather than refused, so a test can look at them afterwards.
 * Users, sessions, devices and SMS codes are shared by these steps and change as requests are
 * answered.
 */
#include "fake_cloud.h"

#include "cloud/api/api_sign.h"
#include "cloud/api/kvr_api_intercepter.h"
#include "core/crypto/aes_utils.h"
#include "model/record/record.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUuid>

#include <utility>

namespace kvr::test {

namespace {

// The envelope of an answer: code 0 means success and carries data, while a refusal has another
// code and null data. Both travel with HTTP status 200.
QJsonObject ok(const QJsonValue &data) { return {{"code", 0}, {"msg", ""}, {"data", data}}; }
QJsonObject refusal(int code, const QString &msg) { return {{"code", code}, {"msg", msg}, {"data", QJsonValue()}}; }

// The body of a chunked message, or nothing while it is incomplete.
std::optional<QByteArray> dechunk(const QByteArray &data, qsizetype &consumed)
{
    // For "4\r\nWiki\r\n0\r\n\r\n" the first size line ends at 1, so the data starts at 3 and the
    // next chunk at 3 + 4 + 2 = 9. The zero chunk then ends the message with consumed = 14.
    // consumed is set on success alone.
    QByteArray out;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype eol = data.indexOf("\r\n", pos);
        if (eol < 0)
            return std::nullopt;
        bool ok = false;
        // The size is hexadecimal ("10" is 16 bytes), and an extension after ';' is dropped.
        const qsizetype size = data.mid(pos, eol - pos).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok)
            return std::nullopt;
        pos = eol + 2;
        // The 2 is the CRLF that closes a chunk; the chunk is not taken before that has arrived
        // too.
        if (data.size() < pos + size + 2)
            return std::nullopt;
        out += data.mid(pos, size);
        pos += size + 2;
        if (size == 0) {
            consumed = pos;
            return out;
        }
    }
}

} // namespace

FakeCloud::FakeCloud(CloudApiConfig config, QObject *parent, const QHostAddress &address)
    : QObject(parent), m_config(std::move(config))
{
    // Port 0 lets the system pick a free port, so the base URL can be built only after listening
    // has succeeded.
    if (!m_server.listen(address, 0))
        qFatal("fake cloud cannot listen");
    // A wildcard address is one to listen on, not one to connect to, so clients are then sent to
    // 127.0.0.1.
    const bool single = address != QHostAddress::Any && address != QHostAddress::AnyIPv4;
    m_config.baseUrl = QUrl(QStringLiteral("http://%1:%2")
                                .arg(single ? address.toString() : QStringLiteral("127.0.0.1"))
                                .arg(m_server.serverPort()));
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, hence the loop.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // The buffer is keyed by the socket's pointer and must go before the socket does.
                // deleteLater is needed because this runs inside the socket's own signal.
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

// A socket closing during destruction would emit disconnected, and that handler touches m_buffers,
// so the handlers are cut first.
FakeCloud::~FakeCloud()
{
    // The sockets go with the server, after the buffers.
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        socket->disconnect(this);
}

qint64 FakeCloud::addUser(const QString &mobile, const QString &password, const Account &profile)
{
    // The id counter is shared with devices and SMS codes, so ids rise but are not consecutive
    // among users.
    User user{m_nextId++, mobile, password, profile};
    m_users.append(user);
    return user.id;
}

std::optional<Account> FakeCloud::profile(qint64 userId) const
{
    for (const User &u : m_users)
        if (u.id == userId)
            return u.profile;
    return std::nullopt;
}

// The pointer goes into m_users, so adding or removing a user can invalidate it; look the user up
// again afterwards.
FakeCloud::User *FakeCloud::userByMobile(const QString &mobile)
{
    for (User &u : m_users)
        if (u.mobile == mobile)
            return &u;
    return nullptr;
}

QString FakeCloud::issueToken(qint64 userId)
{
    const QString token = QUuid::createUuid().toString(QUuid::Id128);
    m_sessions.insert(token, {userId, QDateTime::currentMSecsSinceEpoch() + m_tokenLifetimeMs});
    return token;
}

// The sessions stay in the table with an expiry in the past, so tokenValid turns them down. Tokens
// issued later are not affected.
void FakeCloud::expireTokens()
{
    for (auto &s : m_sessions)
        s.expiresTime = 0;
}

bool FakeCloud::tokenValid(const QString &accessToken) const
{
    const auto it = m_sessions.constFind(accessToken);
    return it != m_sessions.constEnd() && it->expiresTime > QDateTime::currentMSecsSinceEpoch();
}

void FakeCloud::addDevice(const CloudDevice &device)
{
    // A device is identified by did and user together: a known one is replaced in its place, a new
    // one goes to the end.
    for (CloudDevice &known : m_devices) {
        if (known.did == device.did && known.userId == device.userId) {
            known = device;
            return;
        }
    }
    m_devices.append(device);
}

QList<CloudDevice> FakeCloud::devices(qint64 userId) const
{
    QList<CloudDevice> list;
    for (const CloudDevice &d : m_devices)
        if (d.userId == userId)
            list.append(d);
    return list;
}

void FakeCloud::failNext(Fault fault, const QString &path, const QPair<QString, QString> &queryItem)
{
    // Planned faults wait in order, and a matching request uses one up. Planning the same fault
    // twice makes two matching requests fail.
    m_faults.append({path, queryItem, fault});
}

void FakeCloud::releaseAnswers()
{
    // The path is cleared first, or handle would hold the same requests again. The list is moved
    // out so that the loop walks its own copy, and clients that have disconnected meanwhile are
    // skipped.
    m_heldPath.clear();
    const auto held = std::exchange(m_held, {});
    for (const auto &[socket, request] : held)
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            handle(socket, request);
}

FakeCloud::Request FakeCloud::last(const QString &path) const
{
    // Walks from the newest request back. With no match the running test is marked as failed and
    // an empty request comes back, so the caller still continues.
    for (auto it = m_requests.crbegin(); it != m_requests.crend(); ++it)
        if (it->path == path)
            return *it;
    QTest::qFail(qPrintable(QStringLiteral("no request to ") + path), __FILE__, __LINE__);
    return {};
}

void FakeCloud::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // One read may bring part of a request or several at once. An incomplete one leaves the buffer
    // as it is and is parsed from its start when more bytes come.
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> start = lines.first().trimmed().split(' ');
        if (start.size() < 2)
            return socket->abort();
        Request request;
        request.method = start.at(0);
        const QUrl target(QString::fromUtf8(start.at(1)));
        request.path = target.path();
        request.query = QUrlQuery(target.query());
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                       lines.at(i).mid(colon + 1).trimmed());
        }
        // The body starts after the four bytes of the blank line; consumed will count how much of
        // the rest belongs to this request.
        const QByteArray rest = buffer.mid(end + 4);
        qsizetype consumed = 0;
        if (request.headers.value("transfer-encoding").toLower() == "chunked") {
            const auto body = dechunk(rest, consumed);
            if (!body)
                return;
            request.rawBody = *body;
        } else {
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            if (rest.size() < length)
                return;
            request.rawBody = rest.left(length);
            consumed = length;
        }
        // The buffer must be cut before handle runs, since handling may close the socket and
        // remove the buffer this reference points to. With a length of 5, the rest from index 5 on
        // is kept as the next request.
        buffer = rest.mid(consumed);
        handle(socket, std::move(request));
        // An answer that closed the connection has taken its buffer away.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

// Besides noting problems, this fills in body and userId, which answer relies on, so it has to run
// first.
void FakeCloud::check(Request &r) const
{
    auto expect = [&r](bool ok, const QString &what) {
        if (!ok)
            r.problems << what;
    };
    expect(r.headers.value("tenant-id") == "1", "tenant-id");
    expect(r.headers.value("appversion") == m_config.buildNumber.toUtf8(), "appVersion");
    expect(r.headers.value("cryptmethod") == m_config.clientTag.toUtf8(), "cryptMethod");

    const QByteArray sign = QByteArray::fromBase64(r.headers.value("sign"));
    QString signText;
    try {
        // If decryption throws, signText stays empty, so the comparison below reports "sign" as
        // well.
        signText = QString::fromUtf8(AesUtils::getEncrypter().decrypt(sign));
    } catch (const std::exception &) {
        r.problems << "sign does not decrypt";
    }
    const QStringList parts = signText.split('#');
    const qint64 when = parts.value(1).toLongLong();
    // The expected text is rebuilt from the time the client put in its second part, and that time
    // must lie within 60 seconds of now, either way.
    expect(parts.size() == 4 && signText == ApiSign::signText(m_config, when) &&
               qAbs(QDateTime::currentMSecsSinceEpoch() - when) < 60000,
           "sign");

    const bool plain = KvrApiIntercepter::plainBodyPaths.contains(r.path);
    // Paths with a plain body must say so in the header and send multipart data; on the others the
    // body is Base64 over encrypted bytes.
    expect(r.headers.value("dataencrypted") == (plain ? "false" : "true"), "dataEncrypted");
    if (plain) {
        r.body = r.rawBody;
        expect(r.headers.value("content-type").startsWith("multipart/form-data"), "multipart content-type");
    } else {
        try {
            r.body = AesUtils::getEncrypter().decrypt(
                QByteArray::fromBase64Encoding(r.rawBody, QByteArray::AbortOnBase64DecodingErrors).decoded);
        } catch (const std::exception &) {
            r.problems << "body does not decrypt";
        }
        const bool structured = r.body.startsWith('{') || r.body.startsWith('[');
        // The rule holds both ways: a body such as {"a":1} must be labelled application/json, and
        // a bare value such as 123 must not be.
        expect((r.headers.value("content-type") == "application/json") == structured, "content-type");
    }

    const QByteArray auth = r.headers.value("authorization");
    // A missing or expired token is not noted as a problem: userId just stays unset, and answer
    // refuses with 401 where a user is needed.
    if (KvrApiIntercepter::noTokenPaths.contains(r.path))
        expect(auth.isEmpty(), "bearer token on a path without token");
    else if (auth.startsWith("Bearer ") && tokenValid(QString::fromUtf8(auth.mid(7))))
        r.userId = m_sessions.value(QString::fromUtf8(auth.mid(7))).userId;
}

void FakeCloud::handle(QTcpSocket *socket, Request request)
{
    // A held request has not been checked or recorded yet and uses up no fault. Its token and
    // signature are judged when it is released.
    if (!m_heldPath.isEmpty() && request.path == m_heldPath &&
        (m_heldQueryItem.first.isEmpty() ||
         request.query.queryItemValue(m_heldQueryItem.first) == m_heldQueryItem.second)) {
        m_held.append({socket, request});
        return;
    }
    check(request);
    std::optional<Fault> fault;
    // The first fault that matches is taken out of the list; an empty path or query key matches
    // any request.
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        const PlannedFault &planned = m_faults.at(i);
        if ((planned.path.isEmpty() || planned.path == request.path) &&
            (planned.queryItem.first.isEmpty() ||
             request.query.queryItemValue(planned.queryItem.first) == planned.queryItem.second)) {
            fault = m_faults.takeAt(i).fault;
            break;
        }
    }
    QJsonObject body;
    // dropAnswer still runs the request, so its effects on the cloud remain although the client
    // hears nothing. The other faults leave users, devices and sessions untouched.
    if (!fault || fault == Fault::dropAnswer)
        body = answer(request);
    // Comes after answer, which can add problems of its own, such as an unknown path.
    for (const QString &problem : std::as_const(request.problems))
        m_problemsSeen << request.path + QStringLiteral(": ") + problem;
    m_requests.append(request);
    if (!fault)
        return reply(socket, 200, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The codes 401, 4016 and 4022 arrive inside a successful HTTP answer; http500 is the one that
    // fails at HTTP level.
    switch (*fault) {
    case Fault::code401: return reply(socket, 200, R"({"code":401,"msg":"账号未登录","data":null})");
    case Fault::code4016: return reply(socket, 200, R"({"code":4016,"msg":"未设置存储","data":null})");
    case Fault::code4022: return reply(socket, 200, R"({"code":4022,"msg":"超出最大登录设备数","data":null})");
    case Fault::nullMsg: return reply(socket, 200, R"({"code":0,"msg":null})");
    case Fault::notJson: return reply(socket, 200, "<html>busy</html>");
    case Fault::http500: return reply(socket, 500, R"({"error":"internal"})");
    // The connection stays open without a byte in return, so the client's own timeout has to end
    // the wait.
    case Fault::silence: m_hung.append(socket); return;
    case Fault::dropAnswer: socket->abort(); return;
    }
}

void FakeCloud::reply(QTcpSocket *socket, int status, const QByteArray &body)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") + "\r\n";
    head += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
        (m_keepAlive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
    socket->write(head + body);
    // disconnectFromHost lets the written bytes go out before it closes, unlike abort.
    if (!m_keepAlive)
        socket->disconnectFromHost();
}

QJsonObject FakeCloud::tokenAnswer(qint64 userId)
{
    // The expiry in the answer is read back from the stored session, so client and server agree on
    // it.
    const QString access = issueToken(userId);
    return ok(QJsonObject{{"userId", userId},
                          {"accessToken", access},
                          {"refreshToken", "r-" + access},
                          {"expiresTime", m_sessions.value(access).expiresTime}});
}

QJsonObject FakeCloud::answer(Request &r)
{
    const QJsonObject in = QJsonDocument::fromJson(r.body).object();
    const auto text = [&in](const char *key) { return in.value(QLatin1String(key)).toString(); };

    if (r.path == "/app-api/member/auth/send-sms-code") {
        const int scene = in.value("scene").toInt();
        if (scene != kLoginScene && scene != kResetPasswordScene)
            return refusal(1005, "验证码场景不正确");
        // The remainder is below 900000, so the code has six digits: a counter of 7 gives 100007.
        const QString code = QString::number(100000 + m_nextId++ % 900000);
        // The scene is part of the key, so a code sent for login does not pass for a password
        // reset. A second code for the same scene replaces the first.
        m_smsCodes.insert(text("mobile") + '#' + QString::number(scene), code);
        return ok(true);
    }
    if (r.path == "/app-api/member/auth/login") {
        User *user = userByMobile(text("mobile"));
        if (!user || user->password != text("password"))
            return refusal(1002, "账号或密码不正确");
        return tokenAnswer(user->id);
    }
    if (r.path == "/app-api/member/auth/sms-login" || r.path == "/app-api/member/user/reset-password") {
        const bool reset = r.path.endsWith("reset-password");
        const int scene = reset ? kResetPasswordScene : kLoginScene;
        // An empty code is refused even if it equals what smsCode returns.
        if (smsCode(text("mobile"), scene) != text("code") || text("code").isEmpty())
            return refusal(1004, "验证码不正确");
        // A code works once. It is spent before the user is looked up, so a reset for an unknown
        // number uses it up too.
        m_smsCodes.remove(text("mobile") + '#' + QString::number(scene));
        User *user = userByMobile(text("mobile"));
        if (reset) {
            if (!user)
                return refusal(1003, "用户不存在");
            user->password = text("password");
            return ok(true);
        }
        // Signing in by SMS with an unknown number creates the account, named after its last four
        // digits: 13800000001 becomes 用户0001. The user is looked up again because the pointer was
        // null.
        if (!user) {
            addUser(text("mobile"), text("password"), Account{"用户" + text("mobile").right(4), "", text("mobile"), 0});
            user = userByMobile(text("mobile"));
        }
        return tokenAnswer(user->id);
    }

    // The paths above are answered without a signed-in user; everything below needs one.
    if (!r.userId)
        return refusal(401, "账号未登录");
    const qint64 userId = *r.userId;
    User *user = nullptr;
    for (User &u : m_users)
        if (u.id == userId)
            user = &u;
    // Deleting an account leaves its sessions in place, so a token can still be valid with no user
    // behind it.
    if (!user)
        return refusal(401, "账号未登录");

    if (r.path == "/app-api/member/user/get")
        return ok(toJson(user->profile));
    if (r.path == "/app-api/member/user/update") {
        // Testing for a string tells an absent field, which keeps the old value, from an empty
        // one, which clears it.
        if (in.value("nickname").isString())
            user->profile.nickname = text("nickname");
        if (in.value("avatar").isString())
            user->profile.avatar = text("avatar");
        return ok(true);
    }
    if (r.path == "/app-api/infra/file/upload") {
        const qsizetype at = r.body.indexOf("filename=\"");
        if (!r.body.contains("name=\"file\"") || at < 0)
            return refusal(400, "缺少文件");
        // The marker filename=" is 10 characters long, so the name runs from at + 10 to the next
        // quote. The file's bytes are not kept; the returned URL is made from the name.
        const QByteArray name = r.body.mid(at + 10, r.body.indexOf('"', at + 10) - at - 10);
        return ok("https://files.test.invalid/" + QString::fromUtf8(name));
    }
    if (r.path == "/app-api/member/auth/logout") {
        // Ends this one session; other tokens of the same user go on working.
        m_sessions.remove(QString::fromUtf8(r.headers.value("authorization").mid(7)));
        return ok(true);
    }
    if (r.path == "/app-api/member/auth/delete/user") {
        m_users.removeIf([userId](const User &u) { return u.id == userId; });
        return ok(true);
    }
    if (r.path == "/app-api/kvr/device/register") {
        const QString did = text("did");
        const auto mine = devices(userId);
        const bool known = std::any_of(mine.begin(), mine.end(), [&did](const CloudDevice &d) { return d.did == did; });
        // A device the user already has may register again even when the limit is reached; the
        // limit stops new ones.
        if (!known && mine.size() >= m_maxDevices)
            return refusal(4022, "超出最大登录设备数");
        // Removes the did under every user, so a device that registers with another account leaves
        // its former one.
        m_devices.removeIf([&did](const CloudDevice &d) { return d.did == did; });
        CloudDevice device{m_nextId++,
                           text("uuid"),
                           did,
                           text("ip"),
                           text("version"),
                           in.value("port").toInteger(),
                           in.value("https").toBool(),
                           text("fingerprint"),
                           text("alias"),
                           text("deviceModel"),
                           text("deviceType"),
                           m_seenAddresses.value_or(QString()),
                           userId};
        // Goes to the front, so the device list shows the latest registration first.
        m_devices.prepend(device);
        QJsonObject out = in;
        // Without set addresses the client gets an explicit null rather than a missing key.
        out.insert("allIps", m_seenAddresses ? QJsonValue(*m_seenAddresses) : QJsonValue());
        out.insert("token", "usersig-" + QString::number(userId));
        return ok(out);
    }
    if (r.path == "/app-api/kvr/device/unregister" || r.path == "/app-api/kvr/device/kickoff") {
        const QString did = text("did");
        // Touches the caller's own devices alone, and succeeds even when none matched.
        m_devices.removeIf([&](const CloudDevice &d) { return d.did == did && d.userId == userId; });
        return ok(true);
    }
    if (r.path == "/app-api/kvr/device/check-device-valid") {
        const auto mine = devices(userId);
        return ok(std::any_of(mine.begin(), mine.end(), [&](const CloudDevice &d) { return d.did == text("did"); }));
    }
    if (r.path == "/app-api/kvr/device/list")
        return ok(toJsonValue(devices(userId)));
    // Paths not matched above go to m_content, which may add problems too; if it gives no answer,
    // the path counts as unknown.
    if (auto content = m_content.answer(r.method, r.path, r.query, r.body, userId, r.problems))
        return *content;
    r.problems << "unknown path";
    return refusal(404, "not found");
}

} // namespace kvr::test
