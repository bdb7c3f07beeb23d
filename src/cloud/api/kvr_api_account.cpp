/*
 * Runs the account side of the cloud: signing in and out, the profile, file upload, and
 * registering, checking and removing devices. An operation builds a request, sends it with call
 * and reads the answer in a continuation run on ctx(), the global container. Signing in is a
 * chain: the token goes to the session, the profile is fetched, the session takes the account,
 * then the devices are loaded. Operations wrapped in guard end in a failure Resp when something
 * throws or is cancelled; registerAccount, sendSmsCode, resetPassword, getLoginUserInfo,
 * updateUser and deleteUser are not wrapped, so their callers meet the exception in the future.
 */
#include "cloud/account/cloud_devices_notifier.h"
#include "cloud/account/user_config_provider.h"
#include "cloud/account/user_provider.h"
#include "cloud/api/cloud_api_error.h"
#include "cloud/api/kvr_api.h"
#include "cloud/api/kvr_api_detail.h"
#include "cloud/model/cloud_device.h"
#include "cloud/model/im_state_data.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"

#include <QFileInfo>

namespace kvr {

static const kvr::Logger log("kvrApi");

using namespace kvr_api;

namespace {

// Both sign-in answers carry these values, so login and registerAccount pass the keys to
// redactedText to keep the tokens out of the log.
const QStringList kTokenKeys{QStringLiteral("accessToken"), QStringLiteral("refreshToken")};

// Works on its own copy of the request. Only registerAccount and resetPassword add this header;
// login goes out without it.
CloudRequest withTerminal(CloudRequest r)
{
    r.headers.append(qMakePair(QByteArray("terminal"), QByteArray("4")));
    return r;
}

QByteArray didBody(const QString &did) { return KvrApi::orderedObject({{QStringLiteral("did"), did}}); }

// A device call by did that logs its answer and whether the cloud did it.
QFuture<Resp> deviceCall(const char *path, const QString &did, const QString &answerPrefix, const QString &successLine,
                         const QString &failureLine, const QString &failurePrefix, const QString &errorLine)
{
    // The strings are captured by value because deviceCall has returned by the time the answer
    // arrives, and references to its parameters would dangle.
    auto future = KvrApi::call(request("POST", path, didBody(did))).then(&ctx(), [=](const Resp &resp) {
        const QString json = QString::fromUtf8(resp.toJsonText());
        log.info(answerPrefix + json);
        if (resp.isSuccess()) {
            log.info(successLine);
        } else {
            log.info(failureLine);
            log.info(failurePrefix + json);
        }
        // An unsuccessful answer is passed on unchanged with its own code. Only an exception or a
        // cancellation is replaced, by guard below.
        return resp;
    });
    return guard(future, errorLine);
}

} // namespace

// Succeeds only when the cloud accepts the password and the profile is loaded and taken by the
// session. The continuation itself returns a future, so unwrap is needed to give callers one flat
// QFuture<Resp>.
QFuture<Resp> KvrApi::login(const QString &mobile, const QString &password)
{
    const QByteArray body = orderedObject({{QStringLiteral("mobile"), mobile}, {QStringLiteral("password"), password}});
    auto future =
        call(request("POST", "/app-api/member/auth/login", body))
            .then(&ctx(),
                  [](const Resp &resp) -> QFuture<Resp> {
                      log.info(QStringLiteral("login返回结果：") + QString::fromUtf8(redactedText(resp, kTokenKeys)));
                      if (!resp.isSuccess())
                          return QtFuture::makeReadyFuture(resp);
                      // The session gets the token before getLoginUserInfo builds the profile
                      // request; keep this order. toObject yields an empty object when the data is
                      // not an object, so it is left to fromJson to judge malformed data.
                      session().saveToken(fromJson<Token>(resp.dataJson().toObject()));
                      return getLoginUserInfo().then(&ctx(), [resp](const std::optional<Account> &account) {
                          // No account means that the profile answer failed or the session did not
                          // take it. The cloud's successful answer is then turned into code -1, so
                          // that callers do not treat a half-finished sign-in as done.
                          if (account)
                              return resp;
                          return resp.copyWith(-1, QStringLiteral("获取账户信息失败"));
                      });
                  })
            .unwrap();
    // The guard also covers what getLoginUserInfo throws, because exceptions pass through unwrap.
    // The failure data is an empty text here instead of guard's default empty array.
    return guard(future, QStringLiteral("登录异常："), QJsonValue(QString()));
}

// Signs in by SMS code and sends the chosen password along. As in login, the token is saved before
// the profile is requested.
QFuture<Resp> KvrApi::registerAccount(const QString &mobile, const QString &code, const QString &password)
{
    const QByteArray body = orderedObject(
        {{QStringLiteral("mobile"), mobile}, {QStringLiteral("password"), password}, {QStringLiteral("code"), code}});
    return call(withTerminal(request("POST", "/app-api/member/auth/sms-login", body)))
        .then(&ctx(),
              [](const Resp &resp) -> QFuture<Resp> {
                  log.info(QStringLiteral("register返回结果：") + QString::fromUtf8(redactedText(resp, kTokenKeys)));
                  if (!resp.isSuccess())
                      return QtFuture::makeReadyFuture(resp);
                  session().saveToken(fromJson<Token>(resp.dataJson().toObject()));
                  // The account is ignored, so the cloud's answer is returned even when
                  // getLoginUserInfo gives none; login reports -1 in that case. The wait still
                  // matters, as the future completes only after the profile step has ended.
                  return getLoginUserInfo().then(&ctx(), [resp](const std::optional<Account> &) { return resp; });
              })
        .unwrap();
}

QFuture<Resp> KvrApi::sendSmsCode(const QString &mobile, SmsSceneEnum scene)
{
    const QByteArray body =
        orderedObject({{QStringLiteral("mobile"), mobile}, {QStringLiteral("scene"), smsSceneCode(scene)}});
    return call(request("POST", "/app-api/member/auth/send-sms-code", body)).then(&ctx(), [](const Resp &resp) {
        log.info(QStringLiteral("sendSmsCode返回结果：") + QString::fromUtf8(resp.toJsonText()));
        return resp;
    });
}

// Leaves the session as it is: the answer is logged and returned, and no token is stored.
QFuture<Resp> KvrApi::resetPassword(const QString &mobile, const QString &code, const QString &password)
{
    const QByteArray body = orderedObject(
        {{QStringLiteral("mobile"), mobile}, {QStringLiteral("password"), password}, {QStringLiteral("code"), code}});
    return call(withTerminal(request("PUT", "/app-api/member/user/reset-password", body)))
        .then(&ctx(), [](const Resp &resp) {
            log.info(QStringLiteral("resetPassword返回结果：") + QString::fromUtf8(resp.toJsonText()));
            return resp;
        });
}

// Gives the account once the session has taken it and the device list has been fetched. It gives
// nullopt when the answer fails or the session refuses the account, and throws JsonError when the
// data is not an object.
QFuture<std::optional<Account>> KvrApi::getLoginUserInfo()
{
    return call(request("GET", "/app-api/member/user/get"))
        .then(&ctx(),
              [](const Resp &resp) -> QFuture<std::optional<Account>> {
                  log.info(QStringLiteral("getLoginUserInfo返回结果：") + QString::fromUtf8(resp.toJsonText()));
                  if (!resp.isSuccess())
                      return QtFuture::makeReadyFuture(std::optional<Account>());
                  // Checked before toObject, which would silently turn any other value into an
                  // empty object.
                  if (!resp.dataJson().isObject())
                      throw JsonError(QStringLiteral("profile: expected an object"));
                  const auto account = fromJson<Account>(resp.dataJson().toObject());
                  return session()
                      .setLogined(account)
                      .then(&ctx(),
                            [account](bool taken) -> QFuture<std::optional<Account>> {
                                // A refusal by the session ends the chain here, so neither
                                // settings nor devices are requested for an account that was not
                                // taken.
                                if (!taken)
                                    return QtFuture::makeReadyFuture(std::optional<Account>());
                                // The settings follow without holding up the sign-in.
                                ctx().read(userConfigProvider).fetchUserConfig();
                                // The account is held back until the device fetch ends. If that
                                // fetch throws, this continuation is skipped and the exception
                                // travels on to the caller, where login's guard turns it into a
                                // failure.
                                return ctx().read(cloudDeviceProvider).fetchUserDevices().then(&ctx(), [account] {
                                    return std::optional<Account>(account);
                                });
                            })
                      .unwrap();
              })
        .unwrap();
}

QFuture<Resp> KvrApi::updateUser(const std::optional<QString> &nickName, const std::optional<QString> &avatarUrl)
{
    // An absent value is passed as null under its key and not dropped: with only the nickname
    // "Ann" given, the members are nickname "Ann" and avatar null.
    const auto orNull = [](const std::optional<QString> &v) { return v ? QJsonValue(*v) : QJsonValue(); };
    const QByteArray body =
        orderedObject({{QStringLiteral("nickname"), orNull(nickName)}, {QStringLiteral("avatar"), orNull(avatarUrl)}});
    return call(request("PUT", "/app-api/member/user/update", body))
        .then(&ctx(), [nickName, avatarUrl](const Resp &resp) {
            log.info(QStringLiteral("updateUser resp：") + QString::fromUtf8(resp.toJsonText()));
            // The local profile changes only after the cloud has accepted the update. saveUserInfo
            // takes the avatar first and the nickname second, the reverse of updateUser; both have
            // the same type, so a swap would still compile.
            if (resp.isSuccess())
                session().saveUserInfo(avatarUrl, nickName);
            return resp;
        });
}

QFuture<Resp> KvrApi::uploadFile(const QString &path)
{
    // No JSON body is set; the file to send is named by uploadPath.
    CloudRequest r = request("POST", "/app-api/infra/file/upload");
    r.uploadPath = path;
    auto future = call(std::move(r)).then(&ctx(), [](const Resp &resp) {
        if (!resp.isSuccess())
            return resp;
        const QJsonValue address = resp.dataJson();
        if (!address.isString())
            throw JsonError(QStringLiteral("upload: expected the file's address"));
        log.info(QStringLiteral("upload success: ") + address.toString());
        // On success the data becomes the address as a QString, so callers need not unpack JSON. A
        // failed answer keeps its original data.
        return resp.copyWithData(address.toString());
    });
    return guard(future, opError("uploadFile"));
}

// Only tells the cloud and logs the outcome. It does not call session().logout(), which
// checkDeviceValid and registerDevice do when they end a session.
QFuture<Resp> KvrApi::logout()
{
    auto future = call(request("POST", "/app-api/member/auth/logout")).then(&ctx(), [](const Resp &resp) {
        log.info(QStringLiteral("logout返回结果：") + QString::fromUtf8(resp.toJsonText()));
        log.info(resp.isSuccess() ? QStringLiteral("logout success") : QStringLiteral("logout failed"));
        return resp;
    });
    return guard(future, opError("logout"), QJsonValue(QString()));
}

QFuture<bool> KvrApi::deleteUser()
{
    return call(request("DELETE", "/app-api/member/auth/delete/user")).then(&ctx(), [](const Resp &resp) {
        log.info(QStringLiteral("用户注销返回结果：") + QString::fromUtf8(resp.toJsonText()));
        const QJsonValue data = resp.dataJson();
        // Null or missing data counts as "not deleted" and must be sorted out before the isBool
        // test, which would otherwise throw for it.
        if (!resp.isSuccess() || data.isNull() || data.isUndefined())
            return false;
        if (!data.isBool())
            throw JsonError(QStringLiteral("delete: expected a flag"));
        return data.toBool();
    });
}

// Builds the registration body from a copy, so the caller's device keeps its real id text and
// addresses.
QByteArray KvrApi::deviceRegistrationBody(const Device &device)
{
    Device copy = device;
    if (copy.did)
        copy.did = copy.did->trimmed();
    // The addresses are replaced by placeholders, so the cloud receives "-", port 0 and an empty
    // address list whatever the device holds.
    copy.ip = QStringLiteral("-");
    copy.port = 0;
    copy.allIps = QStringList();
    const QJsonObject object = toJson(copy);
    QList<QPair<QString, QJsonValue>> members;
    // QJsonObject sorts its keys, so walking it would lose the order of Device. Going through the
    // described members instead gives orderedObject the keys in the order in which Device
    // describes them.
    boost::mp11::mp_for_each<boost::describe::describe_members<Device, boost::describe::mod_public>>([&](auto d) {
        const QString key = QLatin1String(d.name);
        // allIps is sent as the text from showAllIPs, not as toJson's value; registerDevice does
        // the reverse with the text in the answer.
        members.append({key, key == QLatin1String("allIps") ? QJsonValue(copy.showAllIPs()) : object.value(key)});
    });
    return orderedObject(members);
}

// On success the data becomes an ImStateData with the device and its token. Otherwise the code
// decides: 401 shows the sign-in page first, 4022 ends the session, and other codes return the
// answer unchanged.
QFuture<Resp> KvrApi::registerDevice(const Device &device)
{
    auto future =
        call(request("POST", "/app-api/kvr/device/register", deviceRegistrationBody(device)))
            .then(&ctx(),
                  [](const Resp &resp) -> QFuture<Resp> {
                      log.info(QStringLiteral("registerDevice：") +
                               QString::fromUtf8(redactedText(resp, {QStringLiteral("token")})));
                      if (resp.isSuccess()) {
                          log.info(QStringLiteral("设备注册成功"));
                          QJsonObject object = resp.dataJson().toObject();
                          if (!resp.dataJson().isObject())
                              throw JsonError(QStringLiteral("registration: expected an object"));
                          // The cloud sends allIps as a text, null or nothing at all. Any other
                          // type throws, because toString would quietly turn it into an empty
                          // text.
                          const QJsonValue ips = object.value(QLatin1String("allIps"));
                          if (!ips.isNull() && !ips.isUndefined() && !ips.isString())
                              throw JsonError(QStringLiteral("key \"allIps\": expected a text"));
                          // insert overwrites the text under the same key with a list, the form in
                          // which fromJson is to read the device.
                          object.insert(QLatin1String("allIps"),
                                        QJsonArray::fromStringList(Device::toIPList(
                                            ips.isString() ? std::optional<QString>(ips.toString()) : std::nullopt)));
                          ImStateData data;
                          data.device = fromJson<Device>(object);
                          fromJsonValue(object.value(QLatin1String("token")), data.token);
                          return QtFuture::makeReadyFuture(resp.withData(data));
                      }
                      // Starts as a finished future so that both cases share the continuation
                      // below. With 401 that continuation waits for the pushed page, after which
                      // the 401 answer is logged and returned; with 4022 no page is pushed.
                      QFuture<QVariant> loginPage = QtFuture::makeReadyFuture(QVariant());
                      if (resp.code == 401)
                          loginPage = ctx().read(navigatorProvider).push(QStringLiteral("LoginPage"));
                      return loginPage
                          .then(&ctx(),
                                [resp](const QVariant &) -> QFuture<Resp> {
                                    // The answer is replaced once the session has logged out, so
                                    // callers see this message and not the code 4022.
                                    if (resp.code == 4022) {
                                        return session().logout().then(&ctx(), [] {
                                            return failureResp(QStringLiteral("超出最大登录设备数，登录失败"));
                                        });
                                    }
                                    log.info(QStringLiteral("设备注册失败，返回结果：") +
                                             QString::fromUtf8(resp.toJsonText()));
                                    return QtFuture::makeReadyFuture(resp);
                                })
                          .unwrap();
                  })
            .unwrap();
    return guard(future, opError("registerDevice"));
}

// The empty failure prefix makes deviceCall log a failed answer a second time as bare JSON.
QFuture<Resp> KvrApi::unregisterDevice(const QString &did)
{
    return deviceCall("/app-api/kvr/device/unregister", did, QStringLiteral("unregisterDevice："),
                      QStringLiteral("设备取消注册成功"), QStringLiteral("设备取消注册失败"), QString(),
                      opError("unregisterDevice"));
}

// Ends the session only when the cloud plainly answers false. A failed answer or an exception
// leaves the user signed in, so a network error does not log anyone out.
QFuture<Resp> KvrApi::checkDeviceValid(const QString &did)
{
    auto future =
        call(request("POST", "/app-api/kvr/device/check-device-valid", didBody(did)))
            .then(&ctx(),
                  [](const Resp &resp) -> QFuture<Resp> {
                      log.info(QStringLiteral("check-device-valid：") + QString::fromUtf8(resp.toJsonText()));
                      if (!resp.isSuccess()) {
                          log.info(QStringLiteral("设备校验失败，返回结果：") + QString::fromUtf8(resp.toJsonText()));
                          return QtFuture::makeReadyFuture(resp);
                      }
                      // toBool gives false for anything that is not a flag, so without this check
                      // malformed data would force a logout.
                      if (!resp.dataJson().isBool())
                          throw JsonError(QStringLiteral("device check: expected a flag"));
                      if (resp.dataJson().toBool())
                          return QtFuture::makeReadyFuture(resp);
                      log.info(QStringLiteral("当前登录设备不合法，强制退出登录"));
                      // Returns the successful answer with its data still false; callers must look
                      // at the data, not just at isSuccess, to learn that the device was rejected.
                      return session().logout().then(&ctx(), [resp] { return resp; });
                  })
            .unwrap();
    return guard(future, opError("checkDeviceValid"));
}

QFuture<Resp> KvrApi::kickOffDevice(const QString &did)
{
    return deviceCall("/app-api/kvr/device/kickoff", did, QStringLiteral("kickoff："), QStringLiteral("设备踢出成功"),
                      QStringLiteral("设备踢出失败"), QStringLiteral("设备踢出失败，返回结果："),
                      opError("kickOffDevice"));
}

QFuture<Resp> KvrApi::getUserDevices()
{
    auto future = call(request("GET", "/app-api/kvr/device/list")).then(&ctx(), [](const Resp &resp) {
        log.info(QStringLiteral("getUserDevices：") + QString::fromUtf8(resp.toJsonText()));
        if (!resp.isSuccess())
            return resp;
        QList<CloudDevice> devices;
        // Data that cannot be read as devices throws, and guard then returns a failure with an
        // empty array. On success callers get a QList<CloudDevice>.
        fromJsonValue(resp.dataJson(), devices);
        return resp.withData(devices);
    });
    return guard(future, opError("getUserDevices"));
}

} // namespace kvr
