/*
 * Holds the storage configuration last fetched from the cloud and derives the name shown from it.
 * The name is a placeholder until fetchConfig succeeds, and storageChanged then makes bound
 * controls read it again.
 */
#include "home/storage/file_helper_settings_model.h"

#include "cloud/account/user_config_provider.h"
#include "cloud/api/kvr_api.h"
#include "core/state/container.h"

namespace kvr {

FileHelperSettingsModel::FileHelperSettingsModel(QObject *parent) : FileHelperSettingsModel(Container::global(), parent)
{}

FileHelperSettingsModel::FileHelperSettingsModel(Container &container, QObject *parent)
    : QObject(parent), m_container(container)
{}

QString FileHelperSettingsModel::storageName() const
{
    // An id of -1 counts as no configuration, just like one that was never fetched.
    if (!m_config || m_config->id == -1)
        return QStringLiteral("请先配置S3云存储");
    return m_config->title();
}

void FileHelperSettingsModel::fetchConfig()
{
    KvrApi::getUserStorageAccessConfig().then(this, [this](const Resp &resp) {
        // A refused request leaves m_config alone and emits nothing, so the last name stays
        // visible.
        if (!resp.isSuccess())
            return;
        m_config = resp.dataAs<StorageAccessConfig>();
        emit storageChanged();
    });
}

void FileHelperSettingsModel::setAutoDownload(bool enable)
{
    m_container.read(userConfigProvider).setAutoDownload(enable);
}

} // namespace kvr
