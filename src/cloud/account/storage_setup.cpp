/*
 * Decides whether a cloud file send may go on, and derives the set-up addresses from build-time
 * macros. The check first looks at the settings in memory, then has them fetched and looks again.
 * Only when both looks find no choice does it show a toast, open the storage settings and answer
 * false.
 */
#include "cloud/account/storage_setup.h"

#include "cloud/account/user_config_provider.h"
#include "core/i18n/translations.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/state/container.h"

namespace kvr {

static const kvr::Logger log("StorageSetup");

QString bitfulDefaultEndpoint() { return QStringLiteral(KVR_BITFUL_ENDPOINT); }

QString storageDocsHost() { return QUrl(QStringLiteral(KVR_DOCS_SITE_URL)).host(); }

QUrl storageDocsPage()
{
    // An empty address has to return early: setting the path on it would give a bare "/usage.html"
    // that looks like a page.
    QUrl site(QStringLiteral(KVR_DOCS_SITE_URL));
    if (site.isEmpty())
        return {};
    site.setPath(QStringLiteral("/usage.html"));
    return site;
}

namespace {

bool storageChosen(Container &container)
{
    const auto id = container.read(userConfigProvider).state().storageAccessConfigId;
    // A missing id and -1 both mean that nothing is chosen; an id of 3 gives true.
    return id && *id != -1;
}

} // namespace

QFuture<bool> checkStorageForCloudFiles(Container &container, bool lanUnreachable, const QString &unverifiedAt)
{
    if (storageChosen(container))
        return QtFuture::makeReadyFuture(true);
    // The choice is the account's: another of its devices may have made it
    // since the settings were read here.
    return container.read(userConfigProvider)
        .fetchUserConfig()
        .then(&container, [&container, lanUnreachable, unverifiedAt](QFuture<void> read) {
            try {
                // The continuation takes the future itself, so it also runs after a failed read.
                // The future has already finished, so this doesn't block; it only rethrows a
                // stored exception, which is logged before the settings in memory decide.
                read.waitForFinished();
            } catch (const std::exception &e) {
                log.warning(QStringLiteral("The cloud settings were not read again"), QString::fromUtf8(e.what()));
            }
            if (storageChosen(container))
                return true;
            log.info(QStringLiteral("No storage configuration is chosen: the cloud file send stops"));
            QString text;
            // The unverified address wins over `lanUnreachable` when both are given, since its
            // text also names a way to send without storage.
            if (!unverifiedAt.isEmpty())
                text =
                    t().text(QStringLiteral("ownDeviceTrust"),
                             QStringLiteral("此设备在局域网上未验证，「自动」不会经局域网发给它；您尚未配置S3云存储，"
                                            "无法通过广域网发送文件。可改用「局域网」方式发往 %1（未验证）"))
                        .arg(unverifiedAt);
            else if (lanUnreachable)
                text = QStringLiteral("检测局域网无法连接，因您尚未配置S3云存储，无法通过广域网发送文件");
            else
                text = QStringLiteral("检测到您尚未配置S3云存储，请按照官网(") + storageDocsHost() +
                    QStringLiteral(")的文档说明来配置");
            container.read(overlayProvider).showToast(text);
            container.read(navigatorProvider).push(QStringLiteral("StorageAccessManagerPage"));
            return false;
        });
}

} // namespace kvr
