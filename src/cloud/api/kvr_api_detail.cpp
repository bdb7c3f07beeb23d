/*
 * Provides the common steps of the KvrApi operations: building a request, reaching the global
 * container and the session in it, logging an answer and turning errors into a failure Resp. An
 * operation usually starts with request, sends it through KvrApi::call and passes the future to
 * guard last, so that errors thrown while reading the answer are caught too. plainCall bundles
 * these steps for operations that need nothing from the answer.
 */
#include "cloud/api/kvr_api_detail.h"

#include "cloud/account/user_provider.h"
#include "cloud/api/kvr_api.h"
#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"

namespace kvr::kvr_api {

static const kvr::Logger log("kvrApi");

Container &ctx() { return Container::global(); }
UserProvider &session() { return Container::global().read(userProvider); }

QString errorDetail(const std::exception &e) { return QString::fromUtf8(e.what()); }

CloudRequest request(const char *method, const char *path, std::optional<QByteArray> json)
{
    CloudRequest r;
    r.method = method;
    r.path = QLatin1String(path);
    r.json = std::move(json);
    return r;
}

QString opError(const char *operation) { return QLatin1String(operation) + QStringLiteral(" error："); }

QFuture<Resp> guard(QFuture<Resp> future, const QString &failureLine, QVariant failureData)
{
    // A request that ends without an answer or an error (cancelled) is a
    // failure too; onFailed alone would read its missing result.
    return future
        .onCanceled(&ctx(),
                    [failureLine, failureData] {
                        log.info(failureLine + QStringLiteral("cancelled"));
                        return failureResp(kvr::errorText(ErrorKind::cancelled), failureData);
                    })
        .onFailed(&ctx(),
                  [failureLine, failureData](const std::exception &e) {
                      log.info(failureLine + errorDetail(e));
                      return failureResp(kvr::errorText(e), failureData);
                  })
        .onFailed(&ctx(), [failureLine, failureData] {
            // A handler without a parameter accepts any exception, so it must stay last; placed
            // first, it would hide the text of every std::exception.
            log.info(failureLine + QStringLiteral("unknown error"));
            return failureResp(kvr::errorText(ErrorKind::other), failureData);
        });
}

void logAnswer(const QString &prefix, const Resp &resp, const QStringList &hiddenKeys)
{
    // Without hidden keys the whole answer is logged, so a caller whose answer holds a secret must
    // name its key.
    const QByteArray json = hiddenKeys.isEmpty() ? resp.toJsonText() : KvrApi::redactedText(resp, hiddenKeys);
    log.info(prefix + QString::fromUtf8(json));
}

QFuture<void> showLoginPage()
{
    return ctx().read(navigatorProvider).push(QStringLiteral("LoginPage")).then([](const QVariant &) {});
}

CloudRequest withId(CloudRequest r, qint64 id)
{
    r.query.addQueryItem(QStringLiteral("id"), QString::number(id));
    return r;
}

QFuture<Resp> plainCall(CloudRequest r, const QString &logPrefix, const char *operation)
{
    auto future = KvrApi::call(std::move(r)).then(&ctx(), [logPrefix](const Resp &resp) {
        if (!logPrefix.isEmpty())
            logAnswer(logPrefix, resp);
        return resp;
    });
    return guard(future, opError(operation));
}

QJsonValue orNull(const std::optional<QString> &value) { return value ? QJsonValue(*value) : QJsonValue(); }

QJsonArray listOf(const QJsonValue &data, const char *what)
{
    // toObject gives an empty object for other data, so this lookup cannot fail and the next line
    // judges both levels: {"list":[1,2]} gives [1,2], while a bare [1,2] throws.
    const QJsonValue list = data.toObject().value(QLatin1String("list"));
    if (!data.isObject() || !list.isArray())
        throw JsonError(QStringLiteral("%1: expected a page with a list").arg(QLatin1String(what)));
    return list.toArray();
}

} // namespace kvr::kvr_api
