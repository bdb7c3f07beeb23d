/*
 * Turns the about page's requests into lookups and calls: page names become build-time addresses,
 * document names become resource paths, and the update check answers through a dialog or a toast.
 * hasWebPage and openWebPage share one lookup, so a page counts as present exactly when
 * openWebPage would hand its address to the desktop.
 */
#include "home/about/about_actions.h"

#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "core/logging/error_reporter.h"
#include "core/shell/platform_flags.h"
#include "core/state/container.h"
#include "core/update/check_app_update.h"

#include <QDate>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>

namespace kvr {

static const Logger log("About");

AboutActions::AboutActions(Container &container, QObject *parent) : QObject(parent), m_container(container) {}

QString AboutActions::version() const { return m_container.read(versionProvider); }

QString AboutActions::makerName() const { return QStringLiteral(KVR_MAKER_NAME); }

QString AboutActions::homeUrl() const { return QStringLiteral(KVR_HOME_URL); }

int AboutActions::currentYear() const { return QDate::currentDate().year(); }

namespace {

// An unknown name and a page whose build setting is empty both give an empty result, which both
// callers take as no address.
QString webPageAddress(const QString &page)
{
    if (page == QLatin1String("home"))
        return QStringLiteral(KVR_HOME_URL);
    if (page == QLatin1String("product"))
        return QStringLiteral(KVR_PRODUCT_URL);
    if (page == QLatin1String("changelog"))
        return QStringLiteral(KVR_CHANGELOG_URL);
    return {};
}

} // namespace

bool AboutActions::hasWebPage(const QString &page) const { return !webPageAddress(page).isEmpty(); }

void AboutActions::openWebPage(const QString &page) const
{
    const QString address = webPageAddress(page);
    if (address.isEmpty()) {
        log.info(QStringLiteral("No address is configured for the web page ") + page);
        return;
    }
    QDesktopServices::openUrl(QUrl(address));
}

QString AboutActions::readAsset(const QString &name) const
{
    // The name is appended to the resource prefix, so one with two dots anywhere in it, even
    // "a..b.txt", is turned down before a path is built.
    if (name.isEmpty() || name.contains(QLatin1String("..")))
        return {};
    QFile file(QStringLiteral(":/assets/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        log.warning(QStringLiteral("The document could not be read: ") + name);
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

void AboutActions::checkForUpdates()
{
    // Passing this as the context drops the continuations once this object is destroyed, so they
    // do not use a dangling pointer.
    checkAppUpdate(m_container, false, true)
        .then(this,
              [this](UpdateCheckResult result) {
                  if (result == UpdateCheckResult::upToDate)
                      showUpdateDialog(m_container);
              })
        .onFailed(this, [this](const std::exception &e) {
            reportErrorAndLog(QString::fromUtf8(e.what()), QString());
            m_container.read(overlayProvider).showToast(QStringLiteral("检查更新失败：") + errorText(e));
        });
}

} // namespace kvr
