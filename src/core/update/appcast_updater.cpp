/*
 * Keeps the feed address and the check interval, fetches the feed on request or by timer, and
 * announces a release newer than the running build. The setters store their value and then rearm
 * the timer, which runs only while there is both an address and a positive interval. A check is
 * asynchronous: its reply goes through the appcast parser, the outcome is stored in the state, and
 * then the future held by the caller ends.
 */
#include "core/update/appcast_updater.h"

#include "core/i18n/reply_error.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>

namespace kvr {

static const Logger log("Updater");

AppcastUpdater::AppcastUpdater() : m_network(new QNetworkAccessManager(this))
{
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A failed check has been logged; the next one comes with the timer.
        checkForUpdates(true).onFailed(this, [](const std::exception &) { return UpdateCheckResult::notChecked; });
    });
}

void AppcastUpdater::setFeedUrl(const QString &url)
{
    auto next = state();
    next.feedUrl = url.trimmed();
    setState(next);
    scheduleChecks();
}

void AppcastUpdater::setUpdateCheckInterval(int seconds)
{
    auto next = state();
    // A negative interval becomes 0, which switches the scheduled checks off.
    next.checkIntervalSeconds = std::max(0, seconds);
    setState(next);
    scheduleChecks();
}

// Starting a running timer begins its count anew, so each setter call puts the next check a full
// interval away. Nothing is fetched at the moment of the call.
void AppcastUpdater::scheduleChecks()
{
    if (state().feedUrl.isEmpty() || state().checkIntervalSeconds <= 0) {
        m_timer.stop();
        return;
    }
    m_timer.start(std::chrono::seconds(state().checkIntervalSeconds));
}

QFuture<UpdateCheckResult> AppcastUpdater::checkForUpdates(bool inBackground)
{
    const QString feedUrl = state().feedUrl;
    if (feedUrl.isEmpty())
        return QtFuture::makeReadyFuture(UpdateCheckResult::notChecked);
    const QUrl url(feedUrl, QUrl::StrictMode);
    // Failing through the future instead of throwing lets callers handle a bad address the same
    // way as a failed fetch.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        return QtFuture::makeExceptionalFuture<UpdateCheckResult>(
            std::make_exception_ptr(UpdateError(QStringLiteral("The update feed address is not an http(s) address"))));
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    markConnection(reply);
    // A QPromise cannot be copied, and the finished handler has to keep it alive after this method
    // has returned; hence the shared pointer.
    auto promise = std::make_shared<QPromise<UpdateCheckResult>>();
    promise->start();
    // Aborting also emits finished, so the handler below still runs and ends the promise.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, promise, inBackground] {
        reply->deleteLater();
        try {
            if (reply->error() != QNetworkReply::NoError) {
                if (reply->error() == QNetworkReply::OperationCanceledError)
                    throw UpdateError(ErrorKind::badReply, QStringLiteral("The update feed is too large"));
                throw UpdateError(replyErrorKind(*reply),
                                  QStringLiteral("The update feed could not be fetched: ") + reply->errorString());
            }
            // A reply that arrives in one piece may end before its progress is seen.
            const QByteArray body = reply->read(maxFeedBytes + 1);
            // The read asks for one byte more than the limit, so a feed of exactly 1048576 bytes
            // passes and one of 1048577 is refused.
            if (body.size() > maxFeedBytes)
                throw UpdateError(ErrorKind::badReply, QStringLiteral("The update feed is too large"));
            const auto release = newerRelease(parseAppcast(body), QStringLiteral(KVR_BUILD_NUMBER));
            // Taken afresh because a setter may have run during the download. Storing an empty
            // release clears what an earlier check had found.
            auto next = state();
            next.newerRelease = release;
            setState(next);
            log.info(release ? QStringLiteral("A newer version is available: ") + release->displayVersion
                             : QStringLiteral("The application is up to date"));
            if (release)
                announce(*release);
            promise->addResult(release ? UpdateCheckResult::newerVersion : UpdateCheckResult::upToDate);
        } catch (const UpdateError &e) {
            log.warning(inBackground ? QStringLiteral("Background update check failed")
                                     : QStringLiteral("Update check failed"),
                        e.message());
            promise->setException(std::make_exception_ptr(e));
        }
        promise->finish();
    });
    return promise->future();
}

void AppcastUpdater::announce(const AppcastItem &release)
{
    // The text is never blank for a parsed item: without a title it is the display version, which
    // the parser fills from the build number if need be.
    container()
        .read(navigatorProvider)
        .showDialog(QStringLiteral("MessageDialog"),
                    {{QStringLiteral("title"), QStringLiteral("有新版本")},
                     {QStringLiteral("text"),
                      release.title.isEmpty() ? release.displayVersion
                                              : release.title + QLatin1Char('\n') + release.displayVersion}});
}

QString updateFeedUrl() { return QStringLiteral(KVR_UPDATE_FEED_URL); }

void autoCheckUpdate(Container &container)
{
    auto &updater = container.read(appcastUpdaterProvider);
    // On a fresh updater the interval is still 0 here, so the timer stays off until the next call
    // starts it. The first check therefore comes 3600 seconds after start-up, not at once.
    updater.setFeedUrl(updateFeedUrl());
    updater.setUpdateCheckInterval(updateCheckIntervalSeconds);
}

} // namespace kvr
