#include "home/about/troubleshoot_fixes.h"

#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/logging/error_reporter.h"
#include "core/util/storage_permission.h"

namespace kvr {

static const Logger log("Troubleshoot");

TroubleshootFixes::TroubleshootFixes(Container &container, QObject *parent)
    : QObject(parent), m_container(container), m_platform(currentPlatform())
{
}

QStringList TroubleshootFixes::firewallRules(int port)
{
    const QString number = QString::number(port);
    return {
        QStringLiteral("netsh advfirewall firewall add rule name=\"kvr\" dir=in action=allow protocol=TCP localport=") + number,
        QStringLiteral("netsh advfirewall firewall add rule name=\"kvr\" dir=in action=allow protocol=UDP localport=") + number,
    };
}

FixButton TroubleshootFixes::makeButton(const QString &id, int port, TargetPlatform platform)
{
    if (id == QLatin1String("requestPermission")) {
        auto permission = std::make_shared<FreeFixAction>([] { requestStoragePermission(); });
        return FixButton({{TargetPlatform::android, permission},
                          {TargetPlatform::iOS, permission},
                          {TargetPlatform::windows, permission}},
                         platform);
    }
    if (id == QLatin1String("firewallFix"))
        return FixButton({{TargetPlatform::windows, std::make_shared<CommandFixAction>(true, firewallRules(port))}}, platform);
    if (id == QLatin1String("firewallOpen"))
        return FixButton({{TargetPlatform::windows, std::make_shared<CommandFixAction>(false, QStringList{QStringLiteral("wf")})}},
                         platform);
    throw FixError(QStringLiteral("Unknown fix: ") + id);
}

QVariantMap TroubleshootFixes::button(const QString &id, int port) const
{
    try {
        const FixButton fix = makeButton(id, port, m_platform);
        QVariantMap info{{QStringLiteral("platforms"), fix.platformNames()},
                         {QStringLiteral("available"), fix.action() != nullptr},
                         {QStringLiteral("commands"), QStringList()}};
        if (auto *command = dynamic_cast<CommandFixAction *>(fix.action().get()))
            info.insert(QStringLiteral("commands"), command->commands());
        return info;
    } catch (const FixError &e) {
        log.warning(e.message());
        return {};
    }
}

void TroubleshootFixes::press(const QString &id, int port)
{
    try {
        const FixButton fix = makeButton(id, port, m_platform);
        if (!fix.action()) {
            m_container.read(navigatorProvider)
                .showDialog(QStringLiteral("NotAvailableOnPlatformDialog"),
                            {{QStringLiteral("platforms"), fix.platformNames()}});
            return;
        }
        fix.action()->runFix().onFailed(this, [](const std::exception &e) {
            reportErrorAndLog(QString::fromUtf8(e.what()), QString());
        });
    } catch (const FixError &e) {
        log.warning(e.message());
    }
}

void TroubleshootFixes::setPlatform(TargetPlatform platform)
{
    if (platform == m_platform)
        return;
    m_platform = platform;
    emit platformChanged();
}

} // namespace kvr
