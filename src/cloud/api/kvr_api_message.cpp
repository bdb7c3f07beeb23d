/*
 * Carries messages between the desktop and the cloud: sends one to the file helper, fetches
 * history pages into the local store, deletes, and reports storage use. A fetched page is decoded
 * element by element, compared with the store by id, and only then written: corrected places
 * first, new messages after, then the reload of the conversation. The steps are chained as futures
 * on ctx(), so the CloudMsgStore passed in must outlive the returned future. Refused sends and
 * usage reports go through reportRefusal, while refused history pages are just logged.
 */
#include "cloud/account/user_provider.h"
#include "cloud/api/kvr_api.h"
#include "cloud/api/kvr_api_detail.h"
#include "cloud/im/cloud_msg_store.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"

#include <QStringDecoder>

#include <algorithm>

namespace kvr {

static const kvr::Logger log("kvrApi");

using namespace kvr_api;

namespace {

void toast(const QString &text) { ctx().read(overlayProvider).showToast(text); }

// A refusal of the cloud: logged and shown at once. When the session has
// ended, the sign-in page opens under the reason and the answer waits for it
// to close.
QFuture<Resp> reportRefusal(const Resp &resp)
{
    log.info(QStringLiteral("消息发送失败：") + QString::fromUtf8(resp.toJsonText()));
    QFuture<void> page = resp.code == 401 ? showLoginPage() : QtFuture::makeReadyFuture();
    toast(QStringLiteral("发送失败：") + resp.msg);
    return page.then(&ctx(), [resp] { return resp; });
}

// One element of a history page: the content is Base64 of UTF-8 text and the
// time is "createTime".
CloudMsgData historyMessage(const QJsonValue &element)
{
    if (!element.isObject())
        throw JsonError(QStringLiteral("a message must be an object"));
    const QJsonObject o = element.toObject();
    const auto required = [&o](const char *key) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isNull() || v.isUndefined())
            throw JsonError(QStringLiteral("missing key \"%1\"").arg(QLatin1String(key)));
        return v;
    };
    // Optional field: missing or null reads as a null string, but a value of another type, such as
    // 5, still throws.
    const auto text = [&o](const char *key) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isNull() || v.isUndefined())
            return QString();
        if (!v.isString())
            throw JsonError(QStringLiteral("key \"%1\": expected a text").arg(QLatin1String(key)));
        return v.toString();
    };
    CloudMsgData msg;
    fromJsonValue(required("msgId"), msg.msgId);
    fromJsonValue(required("msgType"), msg.msgType);
    QString encoded;
    fromJsonValue(required("msgData"), encoded);
    // Without the abort flag Qt skips characters outside the alphabet and returns altered bytes.
    // toLatin1 cannot hide bad input: a character beyond Latin-1 becomes '?', which is no Base64
    // character and is rejected here.
    const auto bytes = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        throw JsonError(QStringLiteral("key \"msgData\": not Base64"));
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold the
    // bytes back for a next call. E2 82 without its third byte is refused.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    msg.msgData = utf8(*bytes);
    // Decoding happens while the result is converted to the string above, so the error state means
    // something only from here on.
    if (utf8.hasError())
        throw JsonError(QStringLiteral("key \"msgData\": not UTF-8"));
    qint64 created = 0;
    fromJsonValue(required("createTime"), created);
    msg.timestamp = QDateTime::fromMSecsSinceEpoch(created);
    msg.senderDeviceId = text("senderDeviceId");
    msg.receiverDeviceId = text("receiverDeviceId");
    msg.chatSearchKey = text("chatSearchKey");
    msg.sourceType = 0;
    return msg;
}

// Hands the messages of one page that the store lacks to it: one lookup for
// the page's ids, then the new messages together; those it holds under
// another time (or without its millisecond) or another place in their
// millisecond take the cloud's. Each message's place is its rank among the
// page's messages of its millisecond: a page is a run of the cloud's
// newest-first order that starts where a millisecond starts, so that is its
// rank in the cloud's order. A message that cannot be read is logged and
// skipped; answers how many were stored.
QFuture<int> syncPage(CloudMsgStore &store, const QJsonArray &list, bool autoDownload, bool loadNewest, qint64 userId)
{
    QList<ListedMsg> messages;
    QStringList ids;
    QHash<qint64, int> listedAt;
    for (const QJsonValue &element : list) {
        try {
            CloudMsgData msg = historyMessage(element);
            // A repeated id is dropped before the counter below moves, so it takes no place from
            // the messages after it.
            if (ids.contains(msg.msgId))
                continue;
            ids.append(msg.msgId);
            // A millisecond not seen before starts at 0, and the old value is used before counting
            // on: times 500, 500, 499 give places 0, 1, 0.
            const int order = listedAt[msg.timestamp.toMSecsSinceEpoch()]++;
            messages.append({std::move(msg), order});
        } catch (const std::exception &e) {
            log.info(QStringLiteral("保存消息出现异常：") + errorDetail(e));
        }
    }
    if (messages.isEmpty())
        return QtFuture::makeReadyFuture(0);
    CloudMsgStore *target = &store;
    return store.storedPlaces(ids)
        .then(&ctx(),
              [target, messages, autoDownload, loadNewest, userId](const QHash<QString, StoredMsgPlace> &stored) {
                  QList<ListedMsg> fresh;
                  QList<ListedMsg> moved;
                  for (const ListedMsg &listed : messages) {
                      // A message whose time and place both match the store lands in neither list.
                      // Stored at 500 in place 0 but listed at 500 in place 1, it goes to moved;
                      // unknown to the store, it goes to fresh.
                      const auto at = stored.constFind(listed.message.msgId);
                      if (at == stored.constEnd())
                          fresh.append(listed);
                      else if (*at != StoredMsgPlace{listed.message.timestamp.toMSecsSinceEpoch(), listed.order})
                          moved.append(listed);
                  }
                  // The corrections finish before the new messages go in, since the insert is
                  // chained on this future; if they fail, the insert is skipped and the failure
                  // handler below answers 0.
                  QFuture<void> places = moved.isEmpty() ? QtFuture::makeReadyFuture() : target->replaceMsgs(moved);
                  return places
                      .then(&ctx(),
                            [target, fresh, autoDownload, loadNewest, userId] {
                                if (fresh.isEmpty())
                                    return QtFuture::makeReadyFuture(0);
                                return target->handleReceiveMsgs(fresh, autoDownload, loadNewest, userId);
                            })
                      .unwrap();
              })
        .unwrap()
        .onFailed(&ctx(), [](const std::exception &e) {
            log.info(QStringLiteral("保存消息出现异常：") + errorDetail(e));
            return 0;
        });
}

} // namespace

QFuture<Resp> KvrApi::sendMsgToFileHelper(const CloudMsgData &message)
{
    const QByteArray body = toJsonText(message);
    auto future = call(request("POST", "/app-api/kvr/msg/send-msg-to-file-helper", body))
                      .then(&ctx(),
                            [](const Resp &resp) -> QFuture<Resp> {
                                if (resp.isSuccess()) {
                                    log.info(QStringLiteral("给文件助手发送消息成功！"));
                                    return QtFuture::makeReadyFuture(resp);
                                }
                                // The settings page replaces the general refusal for this code: no
                                // sign-in page opens, and the caller's answer is held until the
                                // pushed page returns, whose result is dropped.
                                if (resp.code == 4016) {
                                    // The reason shows over the settings it asks for.
                                    auto page =
                                        ctx().read(navigatorProvider).push(QStringLiteral("FileHelperSettingsPage"));
                                    toast(QStringLiteral("请先设置存储访问设置！"));
                                    return page.then(&ctx(), [resp](const QVariant &) { return resp; });
                                }
                                return reportRefusal(resp);
                            })
                      .unwrap();
    return guard(future, QStringLiteral("发送消息到文件助手出现异常 error："));
}

QFuture<Resp> KvrApi::getMsgList(CloudMsgStore &store, const QString &chatSearchKey,
                                 std::optional<qint64> syncTimestamp, bool loadNewest, bool autoDownload)
{
    // loadNewest is passed twice: as the query flag for the server and as asNewest, which is
    // handed to the store when it takes the page in and reloads. getMsgPage lets a caller choose
    // the two apart.
    return getMsgPage(store, chatSearchKey, syncTimestamp, loadNewest, autoDownload, loadNewest)
        .then(&ctx(), [](const MsgPage &page) { return page.resp; });
}

std::optional<qint64> KvrApi::MsgPage::oldest() const
{
    if (times.isEmpty())
        return std::nullopt;
    // The minimum is searched for rather than read from the end, so the result holds whatever
    // order the server used: 300, 100, 200 gives 100.
    return *std::min_element(times.cbegin(), times.cend());
}

bool KvrApi::MsgPage::oneMillisecond() const
{
    // On such a page oldest() equals every other time, so it offers no earlier point to go on
    // from. times.first() is reached only inside the predicate, which all_of does not call for an
    // empty list.
    return full() && std::all_of(times.cbegin(), times.cend(), [this](qint64 t) { return t == times.first(); });
}

QFuture<KvrApi::MsgPage> KvrApi::getMsgPage(CloudMsgStore &store, const QString &chatSearchKey,
                                            std::optional<qint64> syncTimestamp, bool loadNewest, bool autoDownload,
                                            bool asNewest, int pageSize)
{
    // The desktop may always write the received files.
    CloudRequest r = request("GET", "/app-api/kvr/msg-history/page");
    r.query.addQueryItem(QStringLiteral("chatSearchKey"), chatSearchKey);
    r.query.addQueryItem(QStringLiteral("syncTimestamp"), syncTimestamp ? QString::number(*syncTimestamp) : QString());
    r.query.addQueryItem(QStringLiteral("pageSize"), QString::number(pageSize));
    r.query.addQueryItem(QStringLiteral("loadNewest"), loadNewest ? QStringLiteral("true") : QStringLiteral("false"));
    CloudMsgStore *target = &store;
    // Shared by the continuations, which fill it as they run; a refusal ends the chain early and
    // still leaves the last step a page to return, with times empty.
    auto page = std::make_shared<MsgPage>();
    page->pageSize = pageSize;
    // The page is the account's that asked for it, whoever is signed in
    // when it arrives.
    const qint64 userId = session().getUserId();
    auto future =
        call(std::move(r))
            .then(&ctx(),
                  [target, page, chatSearchKey, asNewest, autoDownload, userId](const Resp &resp) -> QFuture<Resp> {
                      if (resp.code == 401) {
                          log.info(QStringLiteral("当前用户未登录，权限验证不过"));
                          return QtFuture::makeReadyFuture(resp);
                      }
                      if (!resp.isSuccess()) {
                          log.info(QStringLiteral("消息列表获取异常：") + QString::fromUtf8(resp.toJsonText()));
                          return QtFuture::makeReadyFuture(resp);
                      }
                      log.info(QStringLiteral("获取消息列表成功"));
                      const QJsonArray list = listOf(resp.dataJson(), "message page");
                      const QJsonValue total = resp.dataJson().toObject().value(QLatin1String("total"));
                      // toInteger(-1) answers -1 for a number with a fraction, so 1.5 and negative
                      // totals are both ignored and page->total keeps its initial value.
                      if (total.isDouble() && total.toInteger(-1) >= 0)
                          page->total = total.toInteger();
                      // Times come from the raw elements before anything is filtered, so messages
                      // already stored, repeated or unreadable count too as long as createTime is
                      // a number. oldest() thus describes the server's page, not what was new in
                      // it.
                      for (const QJsonValue &element : list) {
                          const QJsonValue created = element.toObject().value(QLatin1String("createTime"));
                          if (created.isDouble())
                              page->times.append(created.toInteger());
                      }
                      return syncPage(*target, list, autoDownload, asNewest, userId)
                          .then(&ctx(),
                                [target, page, resp, chatSearchKey, asNewest, userId](int count) -> QFuture<Resp> {
                                    page->stored = count;
                                    // Nothing new means no reload; the answer keeps the server's
                                    // code and data and changes only its text.
                                    if (count == 0) {
                                        log.info(QStringLiteral("没有更新消息了"));
                                        return QtFuture::makeReadyFuture(
                                            resp.copyWith(std::nullopt, QStringLiteral("没有更新消息了")));
                                    }
                                    log.info(QStringLiteral("新增了%1条数据，重新加载消息列表").arg(count));
                                    return target->loadLocalMsgList(chatSearchKey, asNewest, userId)
                                        .then(&ctx(), [resp, count](int) {
                                            return resp.copyWith(std::nullopt,
                                                                 QStringLiteral("同步了%1条消息").arg(count));
                                        });
                                })
                          .unwrap();
                  })
            .unwrap();
    // The answer is put in last, so page->resp holds what guard made of the whole chain, and the
    // other fields are final by the time the struct is copied out.
    return guard(future, QStringLiteral("消息列表获取异常 error：")).then(&ctx(), [page](const Resp &resp) {
        page->resp = resp;
        return *page;
    });
}

QFuture<Resp> KvrApi::deleteMsg(const QString &msgId)
{
    // Only the cloud is asked to delete; the local store is not touched here.
    return plainCall(
        request("POST", "/app-api/kvr/msg-history/delete", orderedObject({{QStringLiteral("msgId"), msgId}})),
        QStringLiteral("deleteMsg："), "deleteMsg");
}

QFuture<Resp> KvrApi::reportStorageUsage(const QString &msgId, const QString &fileId, qint64 byteSize, bool success,
                                         const QString &message)
{
    const QByteArray body = orderedObject({{QStringLiteral("msgId"), msgId},
                                           {QStringLiteral("fileId"), fileId},
                                           {QStringLiteral("byteSize"), byteSize},
                                           {QStringLiteral("success"), success},
                                           {QStringLiteral("message"), message}});
    auto future = call(request("POST", "/app-api/kvr/storage-usage/create", body))
                      .then(&ctx(),
                            [](const Resp &resp) -> QFuture<Resp> {
                                if (resp.isSuccess()) {
                                    log.info(QStringLiteral("storage usage reported"));
                                    return QtFuture::makeReadyFuture(resp);
                                }
                                // A refused report is handled like a refused send: the user sees a
                                // toast, and code 401 also opens the sign-in page before the
                                // answer is released.
                                return reportRefusal(resp);
                            })
                      .unwrap();
    return guard(future, opError("reportStorageUsage"));
}

} // namespace kvr
