/*
 * Keeps the storage configurations and the one in use in step with the cloud. load() fetches the
 * list and then, whether or not that worked, the configuration in use; it runs again when the
 * application becomes active. choose() asks the cloud to switch and touches local state only after
 * the cloud has agreed. Both ways of learning the configuration in use also bring the user
 * settings to its id. Answers are handled with this object as context, so they run on its thread.
 */
#include "home/storage/storage_access_manager_model.h"

#include "cloud/account/storage_setup.h"
#include "cloud/account/user_config_provider.h"
#include "cloud/api/kvr_api.h"
#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "core/state/container.h"

#include <QDesktopServices>
#include <QGuiApplication>

namespace kvr {

static const kvr::Logger log("StorageAccessManagerPage");

StorageAccessManagerModel::StorageAccessManagerModel(QObject *parent)
    : StorageAccessManagerModel(Container::global(), parent)
{}

StorageAccessManagerModel::StorageAccessManagerModel(Container &container, QObject *parent)
    : QObject(parent), m_container(container)
{
    // Back in the foreground, the page reads the cloud again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            load();
    });
}

QList<StorageConfigRow> StorageAccessManagerModel::configs() const
{
    QList<StorageConfigRow> rows;
    rows.reserve(m_configs.size());
    for (const StorageAccessConfig &c : m_configs)
        rows.append(StorageConfigRow{c.id, c.title(), c.subTitle()});
    return rows;
}

QString StorageAccessManagerModel::docsLabel() const
{
    return QStringLiteral("查看配置文档(") + storageDocsHost() + QLatin1Char(')');
}

void StorageAccessManagerModel::setSwitchedCallback(const QJSValue &callback)
{
    m_onSwitched = callback;
    emit switchedCallbackChanged();
}

void StorageAccessManagerModel::load()
{
    KvrApi::getStorageAccessConfigList().then(this, [this](const Resp &resp) {
        if (resp.isSuccess()) {
            m_configs = resp.dataAs<QList<StorageAccessConfig>>();
            emit configsChanged();
        } else {
            log.info(QStringLiteral("Storage configurations not loaded: ") + resp.msg);
        }
        // Also runs after a failed list: the old rows stay, but the configuration in use is still
        // refreshed.
        loadSelected();
    });
}

void StorageAccessManagerModel::loadSelected()
{
    KvrApi::getUserStorageAccessConfig().then(this, [this](const Resp &resp) {
        // An account without a configuration in use is answered as a failure.
        if (!resp.isSuccess())
            return;
        m_selected = resp.dataAs<StorageAccessConfig>();
        emit selectedIdChanged();
        // What the page shows is what a send goes by: the choice may have
        // been made on another device of the account.
        auto &settings = m_container.read(userConfigProvider);
        // Written only when the ids differ, so a reload that brings nothing new leaves the
        // settings alone. An unset id differs from every real one and is filled in here.
        if (settings.state().storageAccessConfigId != std::optional<qint64>(m_selected->id))
            settings.setAccessConfig(m_selected->id);
    });
}

void StorageAccessManagerModel::choose(qint64 id)
{
    const auto it =
        std::find_if(m_configs.cbegin(), m_configs.cend(), [id](const StorageAccessConfig &c) { return c.id == id; });
    // An id that is not in the loaded list sends no request and shows no toast.
    if (it == m_configs.cend())
        return;
    // A copy, because a load() answered before this request replaces m_configs, and the iterator
    // would then point into a list that is gone.
    const StorageAccessConfig chosen = *it;
    KvrApi::setUserStorageAccessConfig(id).then(this, [this, chosen](const Resp &resp) {
        auto &overlay = m_container.read(overlayProvider);
        if (!resp.isSuccess()) {
            overlay.showToast(QStringLiteral("切换设置失败：") + resp.msg);
            return;
        }
        overlay.showToast(QStringLiteral("切换设置成功！"));
        m_container.read(userConfigProvider).setAccessConfig(chosen.id);
        m_selected = chosen;
        emit selectedIdChanged();
        if (m_onSwitched.isCallable())
            m_onSwitched.call();
    });
}

QVariantMap StorageAccessManagerModel::formConfig(qint64 id) const
{
    for (const StorageAccessConfig &c : m_configs) {
        if (c.id != id)
            continue;
        StorageAccessConfig shown = c;
        // Only the copy loses its secret; the entry in m_configs stays as it was loaded.
        shown.secretKey.reset();
        return toJson(shown).toVariantMap();
    }
    // An unknown id gives an empty map, which the form takes as a request to create a
    // configuration.
    return {};
}

void StorageAccessManagerModel::openDocs() const
{
    const QUrl page = storageDocsPage();
    if (page.isEmpty()) {
        log.info(QStringLiteral("No documentation site is configured"));
        return;
    }
    QDesktopServices::openUrl(page);
}

} // namespace kvr
