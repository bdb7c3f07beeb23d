#pragma once

#include "model/record/record.h"
#include "core/state/container.h"
#include "core/state/notifier.h"
#include "core/update/appcast.h"

#include <QFuture>
#include <QTimer>

#include <optional>

class QNetworkAccessManager;

namespace kvr {

// What an update check found.
enum class UpdateCheckResult { notChecked, upToDate, newerVersion };
KVR_ENUM(UpdateCheckResult, notChecked, upToDate, newerVersion)

struct AppcastUpdaterState {
    QString feedUrl;                         // empty: the feed is never read
    int checkIntervalSeconds = 0;            // 0: no scheduled checks
    std::optional<AppcastItem> newerRelease; // of the last check that read the feed
    bool operator==(const AppcastUpdaterState &) const = default;
};
KVR_RECORD(AppcastUpdaterState, (feedUrl, checkIntervalSeconds, newerRelease))

// Reads the appcast feed and tells the user about a newer release ("有新版本"
// with its version). Installing happens through the system's package
// manager, so nothing is downloaded. Without a feed address no request is
// ever made.
class AppcastUpdater : public Notifier<AppcastUpdaterState> {
    Q_OBJECT
public:
    // Larger answers are refused.
    static constexpr qint64 maxFeedBytes = 1024 * 1024;
    static constexpr int transferTimeoutMs = 30000;

    AppcastUpdater();

    void setFeedUrl(const QString &url);
    // Checks in the background every `seconds` while the program runs.
    void setUpdateCheckInterval(int seconds);
    // Reads the feed now. A check in the background shows only a newer
    // release; both kinds show it the same way. Fails with UpdateError when
    // the feed cannot be fetched or read; answers notChecked without a feed
    // address.
    QFuture<UpdateCheckResult> checkForUpdates(bool inBackground);

protected:
    AppcastUpdaterState build() override { return {}; }

private:
    void scheduleChecks();
    void announce(const AppcastItem &release);

    QNetworkAccessManager *m_network = nullptr;
    QTimer m_timer;
};

inline const NotifierProvider<AppcastUpdater> appcastUpdaterProvider{"appcastUpdaterProvider"};

// The update feed's build-time address (empty by default).
QString updateFeedUrl();

// Start-up: gives the updater the feed address, then the hourly interval.
void autoCheckUpdate(Container &container);
inline constexpr int updateCheckIntervalSeconds = 3600;

} // namespace kvr
