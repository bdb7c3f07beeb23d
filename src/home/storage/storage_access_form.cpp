/*
 * Backs the form that creates, edits and deletes one cloud storage configuration. setConfig loads
 * the fields, chooseProvider adjusts them, and save or remove sends the result to the cloud.
 * Whether m_config holds a value decides the mode: with one, save updates and remove deletes;
 * without one, save creates and remove does nothing. Both end in succeeded() when the cloud
 * accepts, while a refusal leaves the form open with its fields as they were.
 */
#include "home/storage/storage_access_form.h"

#include "cloud/account/storage_setup.h"
#include "cloud/api/kvr_api.h"
#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "core/state/container.h"
#include "model/drive/file_provider.h"

#include <QJsonObject>

namespace kvr {

static const kvr::Logger log("StorageAccessSettingsPage");

namespace {

// Besides prefilling the region, this value lets chooseProvider recognise a region that was filled
// in and not typed.
const QString kDefaultRegion = QStringLiteral("cn-east-1");

} // namespace

StorageAccessForm::StorageAccessForm(QObject *parent) : StorageAccessForm(Container::global(), parent) {}

StorageAccessForm::StorageAccessForm(Container &container, QObject *parent) : QObject(parent), m_container(container)
{
    // An empty map puts the form into its state for a new configuration, so the fields have their
    // defaults before QML sets anything.
    setConfig({});
}

QVariantMap StorageAccessForm::config() const { return m_config ? toJson(*m_config).toVariantMap() : QVariantMap(); }

// Resets the whole form, dropping unsaved input. A map that cannot be read is treated like an
// empty one, so a later save creates a new configuration instead of updating one.
void StorageAccessForm::setConfig(const QVariantMap &config)
{
    m_config.reset();
    if (!config.isEmpty()) {
        try {
            m_config = fromJson<StorageAccessConfig>(QJsonObject::fromVariantMap(config));
        } catch (const Error &e) {
            log.warning(QStringLiteral("Unreadable configuration, a new one is made instead: ") + e.message());
        }
    }
    // Values absent from the configuration become empty texts; the defaults below are for new
    // configurations only and do not fill gaps in an existing one.
    if (m_config) {
        m_providerKey = FileProvider::getProvider(m_config->type).key;
        m_serverUrl = m_config->serverUrl.value_or(QString());
        m_region = m_config->region.value_or(QString());
        m_accessKey = m_config->accessKey.value_or(QString());
        m_bucketName = m_config->bucketName.value_or(QString());
        m_pathStyle = bool(m_config->pathStyle);
    } else {
        m_providerKey = FileProvider::bitful().key;
        m_serverUrl = bitfulDefaultEndpoint();
        m_region = kDefaultRegion;
        m_accessKey.clear();
        m_bucketName.clear();
        m_pathStyle = false;
    }
    // Never filled from the cloud: the field holds only what is typed.
    m_secretKey.clear();
    emit configChanged();
    emit fieldsChanged();
}

QString StorageAccessForm::pageTitle() const
{
    return m_config ? QStringLiteral("修改：") + m_config->title() : QStringLiteral("新增云存储设置");
}

QList<Choice> StorageAccessForm::providers() const
{
    QList<Choice> items;
    for (const FileProvider &p : fileProviders())
        items.append({p.key, p.label});
    return items;
}

// Adjusts address and region to the chosen provider. Starting from a new form, picking a standard
// S3 service clears the prefilled "cn-east-1", and going back to the default provider fills it in
// again. A typed "us-east-1" survives both steps, but choosing MinIO clears address and region
// whatever they hold.
void StorageAccessForm::chooseProvider(const QString &key)
{
    const FileProvider provider = FileProvider::getProvider(key);
    if (provider == FileProvider::bitful()) {
        // Only empty fields are filled, so an address or region already entered is kept.
        if (m_serverUrl.isEmpty())
            m_serverUrl = bitfulDefaultEndpoint();
        if (m_region.isEmpty())
            m_region = kDefaultRegion;
    } else if (provider == FileProvider::minio()) {
        m_serverUrl.clear();
        m_region.clear();
    } else {
        // A standard S3 service is never the default provider's: its address
        // and region do not carry over (what the person typed stays).
        if (m_serverUrl == bitfulDefaultEndpoint())
            m_serverUrl.clear();
        if (m_region == kDefaultRegion)
            m_region.clear();
    }
    // Takes the key of the provider that was found, not the argument, so the stored key matches
    // the provider the fields were adjusted for.
    m_providerKey = provider.key;
    emit fieldsChanged();
}

// Collects the fields as they stand. An empty one is sent as an empty text and not as absent,
// which is why save() has to reset an empty secret itself. The id is not set here; save() adds it
// for an update.
StorageAccessConfig StorageAccessForm::fields() const
{
    StorageAccessConfig c;
    c.type = m_providerKey;
    c.accessKey = m_accessKey;
    c.secretKey = m_secretKey;
    c.bucketName = m_bucketName;
    c.serverUrl = m_serverUrl;
    c.region = m_region;
    c.pathStyle = FalseByDefault(m_pathStyle);
    return c;
}

void StorageAccessForm::save()
{
    StorageAccessConfig c = fields();
    if (!m_config) {
        KvrApi::createStorageAccessConfig(c).then(this, [this](const Resp &resp) {
            if (!resp.isSuccess()) {
                m_container.read(overlayProvider).showToast(QStringLiteral("创建失败：") + resp.msg);
                return;
            }
            m_container.read(overlayProvider).showToast(QStringLiteral("创建成功"));
            succeeded();
        });
        return;
    }
    // The id tells the cloud which configuration to update; a new one is sent without it.
    c.id = m_config->id;
    // The stored secret stays in the cloud unless a new one was typed.
    if (m_secretKey.isEmpty())
        c.secretKey.reset();
    KvrApi::updateStorageAccessConfig(c).then(this, [this](const Resp &resp) {
        if (!resp.isSuccess()) {
            m_container.read(overlayProvider).showToast(QStringLiteral("保存失败：") + resp.msg);
            return;
        }
        m_container.read(overlayProvider).showToast(QStringLiteral("保存成功"));
        succeeded();
    });
}

void StorageAccessForm::remove()
{
    // A configuration that was never saved has nothing to delete in the cloud.
    if (!m_config)
        return;
    KvrApi::deleteStorageAccessConfig(m_config->id).then(this, [this](const Resp &resp) {
        // A refused deletion is only logged: no toast appears and finished is not emitted, so the
        // form stays.
        if (!resp.isSuccess()) {
            log.info(QStringLiteral("Storage configuration not deleted: ") + resp.msg);
            return;
        }
        succeeded();
    });
}

// Common end of a successful create, update or delete. The callback is optional, hence the test,
// and it runs before finished so that it is called while the page still exists.
void StorageAccessForm::succeeded()
{
    if (m_onChanged.isCallable())
        m_onChanged.call();
    // The page may be gone once this returns.
    emit finished();
}

} // namespace kvr
